/*
 * Runs callables and turns whatever they throw into text for a box or a callback. Both wrappers
 * call the current_error functions inside their catch block, because those rethrow the exception
 * in flight to learn its type; with none in flight the bare throw would end the program. The text
 * leaves the handler as plain strings, so the box opens after the exception is done with.
 */
#include "common/guard.h"

#include "common/fit.h"
#include "support/reasons.h"

#include <QMessageBox>

#include <cstdio>

namespace ui::common {

QString current_error_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return reasons::text_of(e);
  } catch (...) {
    return QStringLiteral("Đã xảy ra lỗi không xác định.");
  }
}

QString current_error_detail() {
  try {
    throw;
  } catch (const std::exception& e) {
    return reasons::detail_of(e);
  } catch (...) {
    return {};
  }
}

void set_detail(QMessageBox& box, const QString& detail) {
  if (!detail.trimmed().isEmpty()) box.setDetailedText(QStringLiteral("Chi tiết: ") + detail.trimmed());
}

int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  // Without this Qt guesses the format, and text that looks like markup would be shown as rich
  // text.
  box.setTextFormat(Qt::PlainText);
  fit_title(&box);
  return box.exec();
}

void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  set_detail(box, detail);
  fit_title(&box);
  box.exec();
}

bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn) {
  QString err, detail;
  try {
    fn();
    return true;
  } catch (...) {
    err = current_error_text();
    detail = current_error_detail();
  }
  // Building or running the box can throw too; the text then goes to stderr and the caller still
  // gets false.
  try {
    show_error(parent, title, err, detail);
  } catch (...) {
    std::fprintf(stderr, "%s\n", err.toLocal8Bit().constData());
  }
  return false;
}

bool guarded_status(const std::function<void()>& fn,
                    const std::function<void(const QString&)>& report) {
  try {
    fn();
    return true;
  } catch (...) {
    const QString err = current_error_text();
    if (report) {
      // An exception from the callback is dropped, so the failure of fn still comes back as false.
      try {
        report(err);
      } catch (...) {
      }
    }
  }
  return false;
}

}  // namespace ui::common
