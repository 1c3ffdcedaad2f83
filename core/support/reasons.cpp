#include "support/reasons.h"

#include "support/usererror.h"

#include <QImageReader>

#include <ios>
#include <new>
#include <string>

namespace reasons {

namespace {

// Our sentences are Vietnamese and always hold a letter outside ASCII;
// library and invariant messages are English and hold none.
bool english_only(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// An ios_base::failure's text without the English category that libstdc++
// appends (": iostream error").
std::string without_category(const std::exception& e) {
  std::string text = e.what();
  if (const auto* io = dynamic_cast<const std::ios_base::failure*>(&e)) {
    const std::string tail = ": " + io->code().message();
    if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      text.resize(text.size() - tail.size());
  }
  return text;
}

}  // namespace

QString internal() { return QStringLiteral("Đã xảy ra lỗi bên trong chương trình; việc này chưa làm xong."); }

QString text_of(const std::exception& e, const QString& fallback) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("Không đủ bộ nhớ để làm xong việc này.");
  const std::string text = without_category(e);
  if (english_only(text)) return fallback.isEmpty() ? internal() : fallback;
  return QString::fromStdString(text);
}

QString shown(const QString& text, const QString& fallback) {
  if (english_only(text.toStdString())) return fallback.isEmpty() ? internal() : fallback;
  return text;
}

QString detail_of(const std::exception& e) {
  if (const auto* u = dynamic_cast<const UserError*>(&e)) return u->detail();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return {};
  const std::string text = without_category(e);
  return english_only(text) ? QString::fromStdString(text).trimmed() : QString();
}

QString image_reader(const QImageReader& reader) {
  switch (reader.error()) {
    case QImageReader::FileNotFoundError: return QStringLiteral("không tìm thấy tệp");
    case QImageReader::DeviceError: return QStringLiteral("không đọc được tệp");
    case QImageReader::UnsupportedFormatError: return QStringLiteral("không phải tệp ảnh");
    case QImageReader::InvalidDataError: return QStringLiteral("dữ liệu ảnh bị hỏng");
    default: return QStringLiteral("không đọc được ảnh");
  }
}

}  // namespace reasons
