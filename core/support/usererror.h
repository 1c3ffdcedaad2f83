#pragma once
// An error the user sees as it stands: its text is a finished Vietnamese
// sentence (UTF-8). Tabs catch std::exception at job and slot boundaries and
// show what() in a message box or the status bar. A library's own words
// behind it (OpenCV's message, in English) travel apart in `detail`, which
// only a box's details show.
#include <QString>
#include <stdexcept>
#include <string>

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& text, std::string detail = {})
      : std::runtime_error(text), detail_(std::move(detail)) {}
  explicit UserError(const QString& text, const QString& detail = {})
      : std::runtime_error(text.toStdString()), detail_(detail.toStdString()) {}
  QString text() const { return QString::fromUtf8(what()); }
  QString detail() const { return QString::fromStdString(detail_); }

 private:
  std::string detail_;
};
