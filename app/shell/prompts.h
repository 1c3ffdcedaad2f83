#pragma once
// Every dialog and message box of the main window: the application's dialog
// seam (ui::common::Prompts) plus the two questions only the shell asks. The
// real Qt dialogs by default; tests replace members so that nothing blocks on
// a modal box. Texts are shown as plain text.
#include "common/prompts.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace app {

// The answer to "save the changes first?".
enum class Unsaved { Save, Discard, Cancel };

struct Prompts : ui::common::Prompts {
  // "Lưu", "Không lưu" or "Huỷ" (also when the box is closed).
  std::function<Unsaved(QWidget* parent, const QString& title, const QString& text)> unsaved;
  // "Khôi phục" (true) or "Bỏ qua" (false).
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> recover;

  // The shell's information box closes with "Đóng".
  Prompts();
};

}  // namespace app
