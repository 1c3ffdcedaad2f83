#include "blocks/pngtext.h"

#include "support/userfile.h"

#include <QFile>
#include <QList>

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace blocks::pngtext {

namespace {

constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int KEYWORD_MAX = 79;
constexpr std::int64_t LENGTH_MAX = 0x7fffffff;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads from one file by offset, counting every byte against a budget.
class Source {
 public:
  Source(int fd, std::int64_t budget) : fd_(fd), budget_(budget) {}
  // Exactly n bytes at `at`; false at the end of the file, on an error or
  // past the budget.
  bool read(std::int64_t at, void* into, std::int64_t n) {
    if (n > budget_) return false;
    budget_ -= n;
    auto* out = static_cast<char*>(into);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, std::size_t(n), off_t(at));
      if (got <= 0) return false;
      out += got;
      at += got;
      n -= got;
    }
    return true;
  }

 private:
  int fd_;
  std::int64_t budget_;
};

// The zlib stream `in` inflated, or nothing when it is damaged, cut off or
// gives more than `cap` bytes.
std::optional<QByteArray> inflated(QByteArrayView in, std::int64_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  QByteArray out(qsizetype(cap) + 1, Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const std::int64_t made = std::int64_t(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END || made > cap) return std::nullopt;
  out.truncate(qsizetype(made));
  return out;
}

// The text of one tEXt, zTXt or iTXt chunk's data after its keyword's NUL.
std::optional<QString> text_of(const char type[4], QByteArrayView rest, std::int64_t cap) {
  if (std::memcmp(type, "tEXt", 4) == 0) {
    if (rest.size() > cap) return std::nullopt;
    return QString::fromLatin1(rest);
  }
  if (std::memcmp(type, "zTXt", 4) == 0) {
    if (rest.isEmpty() || rest[0] != 0) return std::nullopt;  // method 0: deflate
    const std::optional<QByteArray> t = inflated(rest.sliced(1), cap);
    if (!t) return std::nullopt;
    return QString::fromLatin1(*t);
  }
  // iTXt: flag, method, language NUL, translated keyword NUL, text.
  if (rest.size() < 2) return std::nullopt;
  const bool compressed = rest[0] != 0;
  if (compressed && rest[1] != 0) return std::nullopt;
  QByteArrayView tail = rest.sliced(2);
  for (int field = 0; field < 2; ++field) {
    const qsizetype nul = tail.indexOf('\0');
    if (nul < 0) return std::nullopt;
    tail = tail.sliced(nul + 1);
  }
  if (!compressed) {
    if (tail.size() > cap) return std::nullopt;
    return QString::fromUtf8(tail);
  }
  const std::optional<QByteArray> t = inflated(tail, cap);
  if (!t) return std::nullopt;
  return QString::fromUtf8(*t);
}

bool is_text(const char type[4]) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

}  // namespace

QHash<QByteArray, QString> read(const QString& path, const QList<QByteArray>& keywords, const Limits& limits) {
  QFile file;
  if (!userfile::open(file, path)) return {};
  Source src(file.handle(), limits.read);

  unsigned char head[8];
  if (!src.read(0, head, 8) || std::memcmp(head, SIGNATURE, 8) != 0) return {};
  std::int64_t at = 8;
  QHash<QByteArray, QString> found;
  for (int n = 0; n < limits.chunks; ++n) {
    if (!src.read(at, head, 8)) return {};
    const std::int64_t length = be32(head);
    char type[4];
    std::memcpy(type, head + 4, 4);
    if (length > LENGTH_MAX) return {};
    if (n == 0) {
      // The header chunk first, whole: a reader of the image refuses the file otherwise.
      unsigned char ihdr[4 + 13 + 4];
      std::memcpy(ihdr, type, 4);
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !src.read(at + 8, ihdr + 4, 13 + 4)) return {};
      if (crc32(0L, ihdr, 4 + 13) != be32(ihdr + 4 + 13)) return {};
    }
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return found;
    const std::int64_t data = at + 8, next = data + length + 4;

    if (is_text(type) && length > 0) {
      // The keyword first; the rest only for a keyword asked for.
      char kw[KEYWORD_MAX + 1];
      const std::int64_t peek = std::min<std::int64_t>(length, KEYWORD_MAX + 1);
      if (!src.read(data, kw, peek)) return {};
      const char* nul = static_cast<const char*>(std::memchr(kw, '\0', std::size_t(peek)));
      const QByteArray keyword = nul ? QByteArray(kw, nul - kw) : QByteArray();
      if (!keyword.isEmpty() && keywords.contains(keyword) && length <= limits.stored) {
        QByteArray body(qsizetype(length) + 4, Qt::Uninitialized);
        std::memcpy(body.data(), kw, std::size_t(peek));
        if (!src.read(data + peek, body.data() + peek, length + 4 - peek)) return {};
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(body.constData()), uInt(length));
        const bool crc_ok = crc == be32(reinterpret_cast<const unsigned char*>(body.constData()) + length);
        const QByteArrayView rest = QByteArrayView(body).first(qsizetype(length)).sliced(keyword.size() + 1);
        if (crc_ok)
          if (const std::optional<QString> t = text_of(type, rest, limits.text)) found.insert(keyword, t->simplified());
      }
    }
    at = next;
  }
  return {};
}

}  // namespace blocks::pngtext
