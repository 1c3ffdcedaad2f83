// A JPEG's EXIF and ICC segments read by their markers, without exiv2: its
// whole-file read gives up on a damaged profile and takes the EXIF with it.
#include "pixelgate/decoding.h"

#include "imaging/icc.h"

#include <QBuffer>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <vector>

namespace pixelgate::detail {
namespace {

// Segments before the image data looked at, at most: a profile takes 255.
constexpr int SEGMENTS_MAX = 1024;
// 0xFF fill bytes allowed before one marker.
constexpr int FILL_MAX = 64;
const QByteArray EXIF_MARK("Exif\0\0", 6);
const QByteArray ICC_MARK("ICC_PROFILE\0", 12);

struct Chunk {
  int number = 0;
  int count = 0;
  QByteArray bytes;
};

// The profile of chunks numbered 1..n of n, each number once, joined in
// that order; empty for any other set or when the profile's own size is not
// what the chunks hold.
QByteArray joined(std::vector<Chunk>& chunks) {
  if (chunks.empty()) return {};
  const int n = chunks.front().count;
  if (n < 1 || qsizetype(chunks.size()) != n) return {};
  for (const Chunk& c : chunks)
    if (c.count != n || c.number < 1 || c.number > n) return {};
  std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.number < b.number; });
  for (int i = 0; i < n; ++i)
    if (chunks[size_t(i)].number != i + 1) return {};  // one missing, another twice
  QByteArray icc;
  for (const Chunk& c : chunks) icc += c.bytes;
  return credible_icc(icc) ? icc : QByteArray();
}

}  // namespace

bool credible_icc(const QByteArray& icc) {
  if (icc.size() < 132 || icc.size() > imaging::ICC_MAX) return false;
  const auto* b = reinterpret_cast<const uchar*>(icc.constData());
  const quint32 declared = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
  return declared == quint32(icc.size()) && icc.mid(36, 4) == "acsp";
}

JpegMeta jpeg_meta(QIODevice& in, bool profile) {
  JpegMeta out;
  std::vector<Chunk> chunks;
  qsizetype icc_bytes = 0;
  bool icc_broken = false;
  if (!in.seek(0) || !is_jpeg(in.read(3))) return out;
  qint64 at = 2;
  for (int segment = 0; segment < SEGMENTS_MAX; ++segment) {
    if (!in.seek(at)) break;
    QByteArray head = in.read(2);
    int fill = 0;
    // Fill bytes before a marker.
    while (head.size() == 2 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFF && fill++ < FILL_MAX) {
      ++at;
      head = head.mid(1) + in.read(1);
    }
    if (head.size() < 2 || uchar(head[0]) != 0xFF) break;
    const uchar marker = uchar(head[1]);
    if (marker == 0xDA || marker == 0xD9) break;  // the image data, or the end
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length of their own
      at += 2;
      continue;
    }
    const QByteArray len = in.read(2);
    if (len.size() < 2) break;
    const int length = (uchar(len[0]) << 8) | uchar(len[1]);
    if (length < 2) break;
    const int payload = length - 2;
    if (marker == 0xE1 && out.exif.isEmpty() && payload > EXIF_MARK.size()) {
      const QByteArray body = in.read(payload);
      if (body.size() == payload && body.startsWith(EXIF_MARK)) out.exif = body.mid(EXIF_MARK.size());
    } else if (profile && marker == 0xE2 && payload >= ICC_MARK.size() + 2 && !icc_broken) {
      const QByteArray body = in.read(payload);
      if (body.size() == payload && body.startsWith(ICC_MARK)) {
        icc_bytes += payload - ICC_MARK.size() - 2;
        if (chunks.size() >= 255 || icc_bytes > imaging::ICC_MAX) {
          icc_broken = true;  // more than any set of numbered chunks holds
          chunks.clear();
        } else {
          chunks.push_back({uchar(body[ICC_MARK.size()]), uchar(body[ICC_MARK.size() + 1]),
                            body.mid(ICC_MARK.size() + 2)});
        }
      }
    }
    at += 2 + length;
  }
  if (!icc_broken) out.icc = joined(chunks);
  return out;
}

JpegMeta jpeg_meta(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);  // shared, not copied
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  return jpeg_meta(buffer);
}

bool decode_exif(const QByteArray& tiff, Exiv2::ExifData& exif) {
  exif.clear();
  if (tiff.size() < 8) return false;
  try {
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
        exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    if (order == Exiv2::invalidByteOrder) exif.clear();
  } catch (...) {
    exif.clear();
  }
  return !exif.empty();
}

}  // namespace pixelgate::detail
