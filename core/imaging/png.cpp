/*
 * Encodes an image with Qt's PNG writer, then rebuilds the byte stream so that it carries
 * resolution, colour profile and EXIF. The new chunks are assembled first, each with its length
 * and checksum. Qt's output is then walked chunk by chunk, and they are slipped in after the
 * header chunk while the ones they replace are dropped. With no option set, Qt's bytes go out
 * untouched.
 */
#include "imaging/png.h"

#include <QBuffer>

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace imaging {
namespace {

const QByteArray SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// The checksum runs over the type and then the data, but not the length. The table is built once,
// on the first call.
std::uint32_t crc32(const QByteArray& type, const QByteArray& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const QByteArray* part : {&type, &data})
    for (char ch : *part) c = table[(c ^ std::uint8_t(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// PNG stores integers high byte first: 11811 goes out as 00 00 2E 23.
void put32(QByteArray& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out += char((v >> shift) & 0xFF);
}

// Needs four readable bytes from `at`; the loop condition in encode_png() ensures them.
std::uint32_t get32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray out;
  const QByteArray t(type, 4);
  put32(out, std::uint32_t(data.size()));
  out += t;
  out += data;
  put32(out, crc32(t, data));
  return out;
}

}  // namespace

QByteArray encode_png(const QImage& image, const PngOptions& opt) {
  if (image.isNull()) throw std::invalid_argument("encode_png: null image");
  QByteArray qt;
  {
    QBuffer buf(&qt);
    buf.open(QIODevice::WriteOnly);
    if (!image.save(&buf, "PNG")) throw std::runtime_error("PNG encoder failed");
  }
  if (opt.dpi <= 0 && opt.icc.isEmpty() && opt.exif.isEmpty()) return qt;

  QByteArray ours;
  if (opt.dpi > 0) {
    QByteArray d;
    // 300 dpi / 0.0254 m per inch = 11811.02, stored as 11811.
    const auto ppm = std::uint32_t(std::lround(opt.dpi / 0.0254));
    put32(d, ppm);
    put32(d, ppm);
    d += char(1);  // per metre
    ours += chunk("pHYs", d);
  }
  if (!opt.icc.isEmpty()) {
    // Name, NUL, compression method 0, then the zlib stream (qCompress puts
    // a 4-byte length before it).
    QByteArray d("ICC Profile\0\0", 13);
    d += qCompress(opt.icc, 9).mid(4);
    ours += chunk("iCCP", d);
  }
  if (!opt.exif.isEmpty()) ours += chunk("eXIf", opt.exif);

  // Qt's chunks in their order, without the ones ours stand for; ours right
  // after IHDR.
  if (!qt.startsWith(SIGNATURE)) throw std::runtime_error("PNG encoder failed");
  QByteArray out = SIGNATURE;
  out.reserve(qt.size() + ours.size());
  // Length, type and checksum take 4 bytes each, 12 besides the data. IHDR starts at 8 and holds
  // 13 bytes, so the next chunk is at 33.
  for (qsizetype at = SIGNATURE.size(); at + 12 <= qt.size();) {
    const qsizetype len = qsizetype(get32(qt, at));
    if (len < 0 || at + 12 + len > qt.size()) throw std::runtime_error("PNG encoder failed");
    const QByteArray type = qt.mid(at + 4, 4);
    // An embedded profile also displaces sRGB, as a PNG should not carry both.
    const bool replaced = (type == "pHYs" && opt.dpi > 0) || ((type == "iCCP" || type == "sRGB") && !opt.icc.isEmpty()) ||
                          (type == "eXIf" && !opt.exif.isEmpty());
    if (!replaced) out += qt.mid(at, 12 + len);
    // IHDR must stay first, while pHYs and iCCP must precede the image data.
    if (type == "IHDR") out += ours;
    at += 12 + len;
  }
  return out;
}

}  // namespace imaging
