#include "common/guard.h"

#include <QMessageBox>

#include <cstdio>

namespace ui::common {

QString current_error_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Đã xảy ra lỗi không xác định.");
  }
}

int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}

void show_error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool guarded(QWidget* parent, const QString& title, const std::function<void()>& fn) {
  QString err;
  try {
    fn();
    return true;
  } catch (...) {
    err = current_error_text();
  }
  try {
    show_error(parent, title, err);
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
      try {
        report(err);
      } catch (...) {
      }
    }
  }
  return false;
}

}  // namespace ui::common
