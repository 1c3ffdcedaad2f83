// What an output made from a photo keeps of it: the ICC profile, the EXIF
// block (for upright pixels) and the stored resolution.
#include "pixelgate/decoding.h"
#include "pixelgate/pixelgate.h"

#include "imaging/icc.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <set>
#include <string>

namespace pixelgate {
namespace {

// The most EXIF one APP1 segment holds after its "Exif\0\0" mark.
constexpr std::size_t EXIF_MAX = 65535 - 2 - 6;
constexpr int DPI_MAX = 100000;

// IFD0 tags that describe the photo rather than how its pixels are stored;
// every other IFD0 tag (strips, tiles, sub-images, DNG colour data, the
// profile and XMP packets of a TIFF) does not belong to a new JPEG or PNG.
const std::set<std::string>& image_tags() {
  static const std::set<std::string> keep = {
      "ImageDescription", "Make",      "Model",      "Orientation", "XResolution", "YResolution",
      "ResolutionUnit",   "Software",  "DateTime",   "Artist",      "Copyright",   "HostComputer",
      "Rating",           "RatingPercent", "XPTitle", "XPComment",  "XPAuthor",    "XPKeywords",
      "XPSubject",        "CameraSerialNumber", "ImageUniqueID", "LensInfo", "LensModel",
  };
  return keep;
}

// Exif-IFD tags dropped: the maker note (its offsets belong to the source
// file), and the pixel size, which the writer sets anew.
bool dropped_photo_tag(const std::string& tag) {
  return tag == "MakerNote" || tag == "PixelXDimension" || tag == "PixelYDimension" || tag == "InteroperabilityTag";
}

// `value` dots per inch (unit 2) or per centimetre (unit 3), as EXIF counts
// units; 0 for any other unit, which states no size.
int dpi_of(double value, int unit) {
  if ((unit != 2 && unit != 3) || !std::isfinite(value) || value <= 0) return 0;
  const double dpi = unit == 3 ? value * 2.54 : value;
  const long v = std::lround(dpi);
  return (v >= 1 && v <= DPI_MAX) ? int(v) : 0;
}

quint32 be32(const uchar* p) { return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]; }

// The density of a JPEG's JFIF header (right after SOI), or of a PNG's pHYs
// chunk before its image data; 0 when the file states none.
int header_dpi(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = f.read(18);
  const auto* b = reinterpret_cast<const uchar*>(head.constData());
  if (head.size() >= 18 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
      head.mid(6, 5) == QByteArray("JFIF\0", 5)) {
    const int unit = b[13], x = (b[14] << 8) | b[15];
    return unit == 1 ? dpi_of(x, 2) : unit == 2 ? dpi_of(x, 3) : 0;
  }
  if (head.size() >= 8 && head.startsWith("\x89PNG\r\n\x1a\n")) {
    qint64 at = 8;
    for (int chunks = 0; chunks < 64; ++chunks) {
      if (!f.seek(at)) return 0;
      const QByteArray h = f.read(8);
      if (h.size() < 8) return 0;
      const quint32 len = be32(reinterpret_cast<const uchar*>(h.constData()));
      const QByteArray type = h.mid(4, 4);
      if (type == "IDAT" || type == "IEND") return 0;
      if (type == "pHYs" && len == 9) {
        const QByteArray d = f.read(9);
        if (d.size() < 9 || d[8] != 1) return 0;  // unit 1: per metre
        return dpi_of(be32(reinterpret_cast<const uchar*>(d.constData())) * 0.0254, 2);
      }
      at += 12 + qint64(len);
    }
  }
  return 0;
}

}  // namespace

Carried carried(const QString& path, QSize upright) {
  Carried out;
  out.dpi = header_dpi(path);
  if (QFileInfo(path).size() > qint64(detail::DECODE_BUDGET)) return out;
  try {
    QByteArray icc;
    Exiv2::ExifData exif;
    detail::read_embedded(path, exif, &icc);
    // A profile the photo is not converted by is not carried either.
    if (detail::credible_icc(icc) && imaging::profile_kind(icc) != imaging::Profile::None) out.icc = icc;
    if (exif.empty()) return out;
    int exif_dpi = 0;
    {
      const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
      const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
      if (x != exif.end() && x->count() > 0)
        exif_dpi = dpi_of(x->toFloat(), unit != exif.end() && unit->count() > 0 ? int(unit->toLong()) : 2);
    }
    if (out.dpi == 0) out.dpi = exif_dpi;

    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& d : exif) {
      const std::string group = d.groupName(), tag = d.tagName();
      const bool keep = (group == "Image" && image_tags().count(tag)) || (group == "Photo" && !dropped_photo_tag(tag)) ||
                        group == "GPSInfo" || group == "Iop";
      if (keep) kept.add(d);
    }
    if (kept.empty()) return out;
    // The pixels are written upright, at their own size and the stored dpi.
    kept["Exif.Image.Orientation"] = uint16_t(1);
    if (out.dpi > 0) {
      kept["Exif.Image.XResolution"] = Exiv2::URational(out.dpi, 1);
      kept["Exif.Image.YResolution"] = Exiv2::URational(out.dpi, 1);
      kept["Exif.Image.ResolutionUnit"] = uint16_t(2);
    }
    if (upright.isValid() && !upright.isEmpty()) {
      kept["Exif.Photo.PixelXDimension"] = uint32_t(upright.width());
      kept["Exif.Photo.PixelYDimension"] = uint32_t(upright.height());
    }
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, kept);
    if (!blob.empty() && blob.size() <= EXIF_MAX)
      out.exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
  } catch (...) {
    // Metadata that cannot be read is not carried; the output is still written.
  }
  return out;
}

}  // namespace pixelgate
