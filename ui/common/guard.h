#pragma once
// The one boundary for exceptions in slots, event handlers, timers and paint
// handlers: nothing may leave them. `guarded` runs the callable and shows a
// failure in a warning box (plain text) titled `title`; `guarded_status`
// hands the text to a status callback instead, for places where a box would
// be wrong (painting, frequent timers).
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace ui::common {

// Text of the exception being handled; for use inside a catch block. A file
// error (std::ios_base::failure) comes without the library's English suffix.
QString current_error_text();

// Runs a message box with the text as plain text; returns the button pressed.
int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons);

// Shows a warning message box with the text as plain text.
void show_error(QWidget* parent, const QString& title, const QString& text);

// Runs fn; any exception is shown in a message box. Returns false on failure.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn);

// Runs fn; any exception goes to `report` (which must not throw), or is
// dropped when no callback is given. Returns false on failure.
bool guarded_status(const std::function<void()>& fn,
                    const std::function<void(const QString&)>& report = {});

}  // namespace ui::common
