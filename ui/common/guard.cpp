#include "common/guard.h"

#include "common/fit.h"

#include <QMessageBox>

#include <cstdio>
#include <ios>

namespace ui::common {

QString current_error_text() {
  try {
    throw;
  } catch (const std::ios_base::failure& e) {
    // libstdc++ appends the error category's English ": iostream error".
    QString text = QString::fromUtf8(e.what());
    const QString tail = QStringLiteral(": ") + QString::fromStdString(e.code().message());
    if (text.endsWith(tail) && text.size() > tail.size()) text.chop(tail.size());
    return text;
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
  fit_title(&box);
  return box.exec();
}

void show_error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  fit_title(&box);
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
