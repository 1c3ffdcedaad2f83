#pragma once
// The dialogs and message boxes of the tools dialogs, the real Qt dialogs by
// default; tests replace members so that nothing blocks on a modal box.
// Texts are shown as plain text.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace utilitydesk {

struct Prompts {
  using Message = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
  using FileDialog = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                           const QString& filter)>;

  Message information;
  Message warning;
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
  // The system's file browser on a folder; failures are ignored.
  std::function<void(const QString& folder)> open_folder;

  Prompts();
};

}  // namespace utilitydesk
