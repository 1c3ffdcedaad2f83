#pragma once
// The one dialog seam of the application: every message box, picker and
// small input dialog a tab or dialog shows goes through a Prompts it was
// given in its constructor. The defaults are the real Qt dialogs; tests
// replace members with fakes so that nothing blocks on a modal box. Titles,
// texts and labels are shown as plain text.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace ui::common {

struct Prompts {
  using Message = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
  using FileDialog = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                           const QString& filter)>;

  Message information;
  Message warning;
  // Yes/No question; true only for Yes.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> question;
  // A box with one action button and a closing button (information or
  // warning icon); true when the action was chosen.
  std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& action,
                     const QString& close, bool warning_icon)>
      offer;

  // Pickers: the choice, or "" (an empty list) when cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& start)> pick_folder;
  FileDialog open_file;
  std::function<QStringList(QWidget* parent, const QString& caption, const QString& start, const QString& filter)>
      open_files;
  FileDialog save_file;  // `start` is the suggested file
  // A line of text, or nothing when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QString& text)>
      input_text;
  // A colour, or nothing when cancelled.
  std::function<std::optional<QColor>(QWidget* parent, const QString& title, const QColor& initial)> pick_color;

  // The system's file browser on a folder, the browser on an address;
  // failures are ignored.
  std::function<void(const QString& folder)> open_folder;
  std::function<void(const QUrl& url)> open_url;

  // Runs a dialog the caller built, modally; true when it was accepted.
  std::function<bool(QDialog& dialog)> run;

  // A critical error box.
  Message critical;
  // One of `items` from a list that cannot be edited (`current` chosen
  // first), or nothing when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QStringList& items, int current)>
      choose_item;
  // A box with one button per text of `buttons`, in order: the index of the
  // button pressed, or -1 when the box was closed otherwise.
  std::function<int(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)>
      choose_button;

  Prompts();
};

// An information box whose one button reads `button` (for members that
// close with "Đóng" instead of OK). Plain text.
void information_with(QWidget* parent, const QString& title, const QString& text, const QString& button);

// The application's text input dialog, one line or several; nullopt when
// cancelled. Plain text, fitted to its title.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                bool multi_line = false);

}  // namespace ui::common
