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

// Text of the exception being handled, for use inside a catch block: the
// user's sentence of reasons::text_of (never a library's English message).
QString current_error_text();
// The library's own words behind it (reasons::detail_of), for a box's
// details only; often empty.
QString current_error_detail();
// Puts "Chi tiết: " and `detail` into the box's details (nothing for an
// empty detail).
void set_detail(QMessageBox& box, const QString& detail);

// Runs a message box with the text as plain text; returns the button pressed.
int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons);

// Shows a warning message box with the text as plain text.
// A non-empty `detail` goes to the box's details.
void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail = {});

// Runs fn; any exception is shown in a message box. Returns false on failure.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn);

// Runs fn; any exception goes to `report` (which must not throw), or is
// dropped when no callback is given. Returns false on failure.
bool guarded_status(const std::function<void()>& fn,
                    const std::function<void(const QString&)>& report = {});

}  // namespace ui::common
