#pragma once
// What the design tab's AI lines, album export and Drive upload ask of the
// outside. The defaults are the real renderer, Google client and AI client;
// the shell gives `load_settings`; tests replace members.
#include "project/project.h"
#include "support/jsonio.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace pagewright {

struct OutsideServices {
  // The current settings; empty (or throwing) gives an empty map.
  std::function<jsonio::Json()> load_settings;
  // The renderer's export, on a worker thread.
  std::function<QStringList(const project::Project& prj, const QString& out, const QString& fmt, int dpi,
                            bool split, const std::optional<std::vector<int>>& only, int quality,
                            const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled)>
      export_album;
  // Drive upload of files into root/album, on a worker thread: (files
  // stored, album folder link).
  std::function<std::pair<int, QString>(const QStringList& files, const QString& album, const QString& root,
                                        const std::function<void(int, int)>& progress,
                                        const std::function<bool()>& cancelled)>
      upload_files;
  std::function<bool()> connected;
  // The AI client's answer, on a worker thread.
  std::function<QString(const jsonio::Json& settings, const QString& prompt)> generate;
  std::function<bool(const jsonio::Json& settings)> has_ai_key;
  // A box with action buttons and a closing one: the index of the action
  // chosen, -1 for the closing button or Escape.
  std::function<int(QWidget* parent, const QString& title, const QString& text, const QStringList& actions,
                    const QString& close)>
      choose;
  std::function<void(const QString& text)> copy_text;

  OutsideServices();

  // The settings through load_settings, {} on any failure.
  jsonio::Json settings() const;
};

namespace exporting {

// The renderer's code of the dialog's format text ("JPG" → "jpg" …).
QString format_code(const QString& text);
// "• 3 khung chưa có ảnh (tờ 1, 2)": spread numbers distinct, ascending, at
// most 12. Empty for an empty list.
QString check_line(const std::vector<int>& spreads, const QString& what);
// The visible texts and images of the given spreads (indexes from 0) whose
// box runs past the spread's outer edges: the spread number (from 1) of
// each, in order.
std::vector<int> cut_texts(const project::Project& prj, const std::vector<int>& spreads);
// The visible texts and images of the given spreads that are not cut at the
// edge but whose box comes within the trim margin (wordbox::keeps_trim).
std::vector<int> near_trim_texts(const project::Project& prj, const std::vector<int>& spreads);
// The visible texts of the given spreads that still show a template's sample
// couple (couple::is_sample_couple), whatever names the album has: typed
// names reach the texts only through the fill.
std::vector<int> sample_couples(const project::Project& prj, const std::vector<int>& spreads);
// The visible texts of the given spreads that still show what a template
// made up: the sample studio line while no studio name is set, a date line
// while the album has no wedding date. The spread number (from 1) of each.
std::vector<int> sample_texts(const project::Project& prj, const std::vector<int>& spreads);
// Whether the photo file (which exists) cannot be read: its last load
// failed, or its header is no picture's.
bool unreadable(const QString& photo);
// The photos that printed as empty frames in an export of `only` (nothing:
// all spreads), by file and spread: files the loader could not read, then
// missing files. Empty when every frame had its photo.
QString blank_frames(const project::Project& prj, const std::optional<std::vector<int>>& only);
// A folder link fit to open in the browser: https on drive.google.com.
bool drive_link_ok(const QString& link);

}  // namespace exporting

}  // namespace pagewright
