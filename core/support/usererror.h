#pragma once
// Errors the user sees as they stand: their text is a finished Vietnamese
// sentence (UTF-8). Tabs catch std::exception at job and slot boundaries and
// show it through reasons::text_of, which shows the text of these types only:
// a standard or library exception never reaches the screen, even when its
// words hold a Vietnamese path. A library's own words behind one of ours
// (OpenCV's message, in English) travel apart in `detail`, which only a box's
// details show.
//
// Each type has the standard base that its callers catch: UserError a
// std::runtime_error, UserValueError a std::invalid_argument (a value that
// names nothing), UserFileError a std::ios_base::failure, and so a
// std::system_error, carrying the errno behind it.
#include <QString>

#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

// What every error of ours has besides its standard base.
class UserText {
 public:
  virtual ~UserText() = default;
  QString detail() const { return QString::fromStdString(detail_); }

 protected:
  explicit UserText(std::string detail) : detail_(std::move(detail)) {}

 private:
  std::string detail_;
};

class UserError : public std::runtime_error, public UserText {
 public:
  explicit UserError(const std::string& text, std::string detail = {})
      : std::runtime_error(text), UserText(std::move(detail)) {}
  explicit UserError(const QString& text, const QString& detail = {})
      : std::runtime_error(text.toStdString()), UserText(detail.toStdString()) {}
  explicit UserError(const char* text) : UserError(std::string(text)) {}
  QString text() const { return QString::fromUtf8(what()); }
};

class UserValueError : public std::invalid_argument, public UserText {
 public:
  explicit UserValueError(const std::string& text, std::string detail = {})
      : std::invalid_argument(text), UserText(std::move(detail)) {}
  explicit UserValueError(const QString& text, const QString& detail = {})
      : std::invalid_argument(text.toStdString()), UserText(detail.toStdString()) {}
  explicit UserValueError(const char* text) : UserValueError(std::string(text)) {}
  QString text() const { return QString::fromUtf8(what()); }
};

// what() is the sentence alone, without the English words of the error
// category that std::system_error appends to it.
class UserFileError : public std::ios_base::failure, public UserText {
 public:
  explicit UserFileError(const std::string& text, std::error_code code = std::io_errc::stream,
                         std::string detail = {})
      : std::ios_base::failure(text, code), UserText(std::move(detail)), text_(text) {}
  explicit UserFileError(const QString& text, std::error_code code = std::io_errc::stream,
                         const QString& detail = {})
      : UserFileError(text.toStdString(), code, detail.toStdString()) {}
  explicit UserFileError(const char* text, std::error_code code = std::io_errc::stream)
      : UserFileError(std::string(text), code) {}
  const char* what() const noexcept override { return text_.c_str(); }
  QString text() const { return QString::fromStdString(text_); }

 private:
  std::string text_;
};
