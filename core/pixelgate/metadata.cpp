// What a photo file says about itself without decoding pixels: EXIF through
// exiv2, RAW sizes and turns through LibRaw.
#include "pixelgate/decoding.h"
#include "pixelgate/pixelgate.h"

#include "imaging/icc.h"
#include "support/paths.h"
#include "support/userfile.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <memory>

namespace pixelgate {
namespace detail {
namespace {

struct Exif {
  std::optional<int> orientation;
  QString taken;
};

QString exif_text(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return {};
  return QString::fromStdString(it->toString());  // ASCII value up to its NUL
}

// Orientation and capture time of decoded EXIF; what cannot be read counts
// as none.
Exif tags_of(const Exiv2::ExifData& exif) {
  Exif out;
  try {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it != exif.end() && it->count() > 0) {
      const long v = it->toLong();
      if (v >= 1 && v <= 8) out.orientation = int(v);
    }
    out.taken = exif_text(exif, "Exif.Photo.DateTimeOriginal");
    if (out.taken.isEmpty()) out.taken = exif_text(exif, "Exif.Image.DateTime");
  } catch (...) {
    // Unreadable EXIF counts as none.
  }
  return out;
}

// A JPEG's EXIF and profile from its segments: its EXIF whatever its
// profile is like.
void read_segments(const JpegMeta& meta, Exiv2::ExifData& exif, QByteArray* icc) {
  if (icc) *icc = meta.icc;
  decode_exif(meta.exif, exif);
}

// Any file exiv2 reads, JPEG aside; nothing for a kind it does not know.
// Throws what exiv2 throws.
void read_by_exiv2(Exiv2::BasicIo::AutoPtr io, Exiv2::ExifData& exif, QByteArray* icc) {
  auto image = Exiv2::ImageFactory::open(std::move(io));
  if (!image.get()) return;
  image->readMetadata();
  exif = std::move(image->exifData());
  if (icc && image->iccProfileDefined()) {
    const Exiv2::DataBuf* profile = image->iccProfile();
    if (profile->size_ > 0 && profile->size_ <= imaging::ICC_MAX)
      *icc = QByteArray(reinterpret_cast<const char*>(profile->pData_), qsizetype(profile->size_));
  }
}

Exif exif_of_file(const QString& path) {
  Exiv2::ExifData exif;
  try {
    read_embedded(path, exif);
  } catch (...) {
    // Unreadable EXIF counts as none.
  }
  return tags_of(exif);
}

}  // namespace

void read_embedded(const QString& path, Exiv2::ExifData& exif, QByteArray* icc) {
  QFile file(path);
  if (file.open(QIODevice::ReadOnly) && is_jpeg(file.peek(3))) {
    read_segments(jpeg_meta(file, icc != nullptr), exif, icc);
    return;
  }
  file.close();
  // FileIo takes the name literally (no URL or "-" for standard input).
  read_by_exiv2(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(path).toStdString())), exif, icc);
}

Embedded embedded_of_bytes(const QByteArray& data) {
  Embedded out;
  Exiv2::ExifData exif;
  try {
    if (is_jpeg(data))
      read_segments(jpeg_meta(data), exif, &out.icc);
    else
      read_by_exiv2(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(data.constData()),
                                                             long(data.size()))),
                    exif, &out.icc);
  } catch (...) {
    // Unreadable EXIF counts as none.
  }
  out.orientation = tags_of(exif).orientation;
  return out;
}

int orientation_of_flip(int flip) {
  static const int map[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return (flip >= 0 && flip < 8) ? map[flip] : 1;
}

bool is_raw(const QString& path) { return paths::RAW_EXT().contains(paths::suffix_of(path)); }

}  // namespace detail

Metadata metadata(const QString& path) {
  Metadata out;
  if (!userfile::is_regular(path)) return out;
  try {
    const detail::Exif exif = detail::exif_of_file(path);
    out.taken = exif.taken;
    out.orientation = exif.orientation.value_or(1);
    if (detail::is_raw(path)) {
      auto raw = std::make_unique<LibRaw>();  // too large for a thread's stack
      if (raw->open_file(QFile::encodeName(path).constData()) == LIBRAW_SUCCESS) {
        out.orientation = detail::orientation_of_flip(raw->imgdata.sizes.flip);
        // The size a full decode delivers, turned by the flip.
        if (raw->adjust_sizes_info_only() == LIBRAW_SUCCESS && raw->imgdata.sizes.iwidth > 0 &&
            raw->imgdata.sizes.iheight > 0)
          out.raw_size = QSize(raw->imgdata.sizes.iwidth, raw->imgdata.sizes.iheight);
      }
    }
  } catch (...) {
    // Whatever was read stands; the rest keeps its default.
  }
  return out;
}

}  // namespace pixelgate
