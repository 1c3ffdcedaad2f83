#pragma once
// Every dialog and message box of the main window, the real Qt dialogs by
// default; tests replace members so that nothing blocks on a modal box.
// Texts are shown as plain text.
#include <QString>
#include <QWidget>

#include <functional>

namespace app {

// The answer to "save the changes first?".
enum class Unsaved { Save, Discard, Cancel };

struct Prompts {
  // Open-file dialog: the chosen file, or "" when cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filter)>
      open_file;
  // Save-file dialog: the chosen file, or "" when cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter)>
      save_file;
  std::function<void(QWidget* parent, const QString& title, const QString& text)> information;
  std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
  // "Lưu", "Không lưu" or "Huỷ" (also when the box is closed).
  std::function<Unsaved(QWidget* parent, const QString& title, const QString& text)> unsaved;
  // "Khôi phục" (true) or "Bỏ qua" (false).
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> recover;

  Prompts();
};

}  // namespace app
