#pragma once
// An error the user sees as it stands: its text is a finished Vietnamese
// sentence (UTF-8). Tabs catch std::exception at job and slot boundaries and
// show what() in a message box or the status bar.
#include <QString>
#include <stdexcept>
#include <string>

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& text) : std::runtime_error(text) {}
  explicit UserError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromUtf8(what()); }
};
