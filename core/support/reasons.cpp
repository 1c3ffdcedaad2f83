/*
 * Turns exceptions and image reader errors into Vietnamese text for the user. text_of gives the
 * sentence to show and detail_of the technical remainder, so the raw text of a foreign exception
 * appears only in the latter. An exception's own words are shown only when it is a UserText;
 * others get the caller's fallback, or internal() when that is empty.
 */
#include "support/reasons.h"

#include "support/safefs.h"
#include "support/usererror.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <ios>
#include <new>
#include <string>

namespace reasons {

namespace {

// An ios_base::failure's text without the English category that libstdc++
// appends (": iostream error").
std::string without_category(const std::exception& e) {
  std::string text = e.what();
  if (const auto* io = dynamic_cast<const std::ios_base::failure*>(&e)) {
    const std::string tail = ": " + io->code().message();
    // Strictly longer, so a text that is nothing but the category is kept rather than emptied.
    if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      text.resize(text.size() - tail.size());
  }
  return text;
}

QString ours_or(const QString& fallback) { return fallback.isEmpty() ? internal() : fallback; }

}  // namespace

QString internal() { return QStringLiteral("Đã xảy ra lỗi bên trong chương trình; việc này chưa làm xong."); }

QString text_of(const std::exception& e, const QString& fallback) {
  // Named even when the caller passes a fallback; detail_of adds nothing to it.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("Không đủ bộ nhớ để làm xong việc này.");
  if (dynamic_cast<const UserText*>(&e)) return QString::fromUtf8(e.what());
  return ours_or(fallback);
}

QString shown(const QString& outside, const QString& ours) {
  const QString said = outside.trimmed();
  // Blank outside text leaves our sentence alone, without an empty detail line.
  if (said.isEmpty()) return ours_or(ours);
  return ours_or(ours) + QStringLiteral("\nChi tiết: ") + said;
}

QString detail_of(const std::exception& e) {
  if (const auto* u = dynamic_cast<const UserText*>(&e)) return u->detail();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return {};
  return QString::fromStdString(without_category(e)).trimmed();
}

QString image_reader(const QImageReader& reader) {
  switch (reader.error()) {
    case QImageReader::FileNotFoundError: {
      // Qt says "not found" for any file it could not open: the system knows why.
      const QString name = reader.fileName();
      // The name is also empty when the reader works on a device that is not a file.
      if (name.isEmpty() || !QFileInfo::exists(name)) return QStringLiteral("không tìm thấy tệp");
      QFile file(name);
      // Opened again only to make the system report its reason; if it opens this time, the general
      // phrase below is used.
      if (!file.open(QIODevice::ReadOnly)) return QString::fromStdString(safefs::reason_of(file));
      return QStringLiteral("không đọc được tệp");
    }
    case QImageReader::DeviceError: return QStringLiteral("không đọc được tệp");
    case QImageReader::UnsupportedFormatError: return QStringLiteral("không phải tệp ảnh");
    case QImageReader::InvalidDataError: return QStringLiteral("dữ liệu ảnh bị hỏng");
    // Also the answer for a reader that has met no error, so ask only after a failed read.
    default: return QStringLiteral("không đọc được ảnh");
  }
}

}  // namespace reasons
