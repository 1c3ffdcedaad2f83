#include "pixelgate/pixelgate.h"

#include "imaging/bigimage.h"
#include "imaging/icc.h"
#include "imaging/resample.h"
#include "pixelgate/decoding.h"
#include "support/lrucache.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/userfile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <cerrno>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace pixelgate {
namespace {

using namespace detail;

constexpr int CACHE_MAX = 400;
constexpr std::size_t CACHE_BYTES = std::size_t(1536) << 20;
constexpr int PREVIEW_MAX = 2000;   // RAW previews serve sizes up to this
constexpr int HALF_SIZE_MAX = 3000;  // half-size RAW decoding below this
constexpr int RAW_SIZE_SIDE = 512;   // size_of() of RAW files

struct Init {
  Init() {
    // Qt's own guard on a decoded image, at the decode budget: far beyond
    // any camera photo, yet finite against hostile headers.
    QImageReader::setAllocationLimit(int(DECODE_BUDGET >> 20));
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  }
};
const Init init;

bool turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }
// Orientations orient() leaves as they are.
bool upright(int orientation) { return orientation < 2 || orientation > 8; }

cv::Mat wrap(const QImage& im) {
  const int cn = im.format() == QImage::Format_RGBA8888 ? 4 : 3;
  return cv::Mat(im.height(), im.width(), CV_8UC(cn), const_cast<uchar*>(im.constBits()), size_t(im.bytesPerLine()));
}

QImage image_of(const cv::Mat& m, QImage::Format format) {
  QImage out(m.cols, m.rows, format);
  if (out.isNull()) throw std::bad_alloc();
  const size_t row = size_t(m.cols) * m.channels();
  for (int y = 0; y < m.rows; ++y) std::copy_n(m.ptr<uchar>(y), row, out.scanLine(y));
  return out;
}

// Stands an RGB888/RGBA8888 image upright by an EXIF orientation value,
// turning it straight into the one new image.
QImage orient(const QImage& im, int orientation) {
  if (upright(orientation)) return im;
  const bool quarter = turns_quarter(orientation);
  QImage out = imaging::new_image(quarter ? im.height() : im.width(), quarter ? im.width() : im.height(), im.format());
  if (out.isNull()) throw std::bad_alloc();
  const cv::Mat src = wrap(im);
  cv::Mat dst(out.height(), out.width(), src.type(), out.bits(), size_t(out.bytesPerLine()));
  switch (orientation) {
    case 2: cv::flip(src, dst, 1); break;
    case 3: cv::flip(src, dst, -1); break;
    case 4: cv::flip(src, dst, 0); break;
    case 5: cv::transpose(src, dst); break;
    case 6:  // a quarter turn clockwise
      cv::transpose(src, dst);
      cv::flip(dst, dst, 1);
      break;
    case 7:
      cv::transpose(src, dst);
      cv::flip(dst, dst, -1);
      break;
    default:  // 8: a quarter turn counter-clockwise
      cv::transpose(src, dst);
      cv::flip(dst, dst, 0);
      break;
  }
  return out;
}

// ---- other formats through Qt's image plugins ----

quint32 be32(const QByteArray& d, qsizetype at) {
  return quint32(uchar(d[at])) << 24 | quint32(uchar(d[at + 1])) << 16 | quint32(uchar(d[at + 2])) << 8 |
         quint32(uchar(d[at + 3]));
}

// PNG IHDR fields.
struct PngHeader {
  int width = 0;
  int height = 0;
  int colour_type = 0;
};

std::optional<PngHeader> png_header(const QByteArray& d) {
  static const QByteArray sig("\x89PNG\r\n\x1a\n", 8);
  if (d.size() < 26 || !d.startsWith(sig) || d.mid(12, 4) != "IHDR") return std::nullopt;
  const quint32 w = be32(d, 16), h = be32(d, 20);
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return std::nullopt;
  return PngHeader{int(w), int(h), uchar(d[25])};
}

// Whether every chunk up to IEND lies within the file: a chunk running past
// the end is a cut or crafted file.
bool png_chunks_fit(const QByteArray& d) {
  qsizetype at = 8;
  while (at + 12 <= d.size()) {
    const quint32 length = be32(d, at);
    if (length > 0x7FFFFFFFu || at + 12 + qsizetype(length) > d.size()) return false;
    if (d.mid(at + 4, 4) == "IEND") return true;
    at += 12 + qsizetype(length);
  }
  return false;
}

// PNG colour type from IHDR: the alpha band exists for types 4 and 6 only
// (a tRNS chunk is a transparent colour or palette entry, not a band).
std::optional<bool> png_has_alpha_band(const QByteArray& d) {
  const auto png = png_header(d);
  if (!png) return std::nullopt;
  return png->colour_type == 4 || png->colour_type == 6;
}

// TIFF from the first directory: CMYK (photometric 5) has no alpha band;
// otherwise an ExtraSamples tag tells whether its first extra sample is
// alpha (1 associated, 2 unassociated) or something else (0).
std::optional<bool> tiff_has_alpha_band(const QByteArray& d) {
  const bool le = d.startsWith(QByteArray("II*\0", 4));
  if (!le && !d.startsWith(QByteArray("MM\0*", 4))) return std::nullopt;
  auto u16 = [&](qsizetype at) -> std::optional<uint32_t> {
    if (at < 0 || at + 2 > d.size()) return std::nullopt;
    const uint32_t a = uchar(d[at]), b = uchar(d[at + 1]);
    return le ? a | b << 8 : a << 8 | b;
  };
  auto u32 = [&](qsizetype at) -> std::optional<uint32_t> {
    const auto lo = u16(at + (le ? 0 : 2)), hi = u16(at + (le ? 2 : 0));
    if (!lo || !hi) return std::nullopt;
    return *lo | *hi << 16;
  };
  const auto ifd = u32(4);
  const auto count = ifd ? u16(*ifd) : std::nullopt;
  if (!count) return std::nullopt;
  std::optional<uint32_t> photometric, extra;
  for (uint32_t i = 0; i < *count; ++i) {
    const qsizetype entry = qsizetype(*ifd) + 2 + 12 * qsizetype(i);
    const auto tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
    if (!tag || !type || !n || *type != 3 || *n == 0) continue;  // SHORT values only
    std::optional<uint32_t> first = u16(entry + 8);
    if (*n > 2) {
      const auto at = u32(entry + 8);
      first = at ? u16(qsizetype(*at)) : std::nullopt;
    }
    if (*tag == 262) photometric = first;
    if (*tag == 338) extra = first;
  }
  if (photometric == 5u) return false;
  if (extra) return *extra == 1 || *extra == 2;
  return std::nullopt;
}

std::optional<bool> alpha_band_of(const QByteArray& d) {
  // GIF is a palette format: transparency is a palette entry, never a band
  // (Qt decodes such GIFs with an alpha channel).
  if (d.startsWith("GIF87a") || d.startsWith("GIF89a")) return false;
  if (const auto png = png_has_alpha_band(d)) return png;
  return tiff_has_alpha_band(d);
}

QImage to_rgb_or_rgba(const QImage& im, std::optional<bool> alpha_band) {
  bool alpha;
  switch (im.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: alpha = false; break;  // palette: never a band
    default: alpha = alpha_band.value_or(im.hasAlphaChannel());
  }
  const QImage::Format f = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  if (im.format() == f) return im;
  QImage out = im.convertToFormat(f);
  if (out.isNull()) throw std::bad_alloc();
  return out;
}

std::string reason_of(const QImageReader& reader) {
  switch (reader.error()) {
    case QImageReader::FileNotFoundError: return MISSING;
    case QImageReader::UnsupportedFormatError: return NOT_PHOTO;
    case QImageReader::InvalidDataError: return DAMAGED;
    default: return reasons::image_reader(reader).toStdString();
  }
}

QImage decode_other(const QByteArray& data) {
  // A chunk that claims more than the file holds would have libpng allocate
  // what it claims.
  if (png_header(data) && !png_chunks_fit(data)) throw Unreadable(TRUNCATED);
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  // The declared size against the budget, before anything is allocated.
  const QSize declared = reader.size();
  if (declared.isValid()) {
    const int bits = std::max(32, int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel()));
    if (double(declared.width()) * declared.height() * bits / 8 > double(DECODE_BUDGET))
      throw Unreadable(too_large(declared.width(), declared.height()));
  }
  QImage im = reader.read();
  if (im.isNull()) throw Unreadable(reason_of(reader));
  return to_rgb_or_rgba(im, alpha_band_of(data));
}

// Why a user file could not be opened, in the loader's words.
const char* reason_of(userfile::Failure why) {
  switch (why) {
    case userfile::Failure::Missing: return MISSING;
    case userfile::Failure::NotRegular: return NOT_REGULAR;
    case userfile::Failure::Denied: return DENIED;
    case userfile::Failure::TooLarge: return TOO_LARGE;
    case userfile::Failure::Unreadable: return READ_FAILED;
    default: return UNOPENABLE;
  }
}

// A decoded photo and the profile its values are in (empty: sRGB).
struct Decoded {
  QImage image;
  QByteArray icc;
};

Decoded load_ordinary(const QString& path, int max_side, Shrink shrink, Colours colours) {
  userfile::Failure why;
  const std::optional<QByteArray> read = userfile::read(path, qint64(DECODE_BUDGET), &why);
  if (!read) throw Unreadable(reason_of(why));
  const QByteArray& data = *read;
  Embedded embedded = embedded_of_bytes(data);
  const int orientation = embedded.orientation.value_or(1);
  QByteArray icc = std::move(embedded.icc);
  if (!is_jpeg(data)) return {orient(decode_other(data), orientation), icc};
  // CMYK values go through the profile in any case: they are not RGB.
  JpegColours jpeg{icc, colours == Colours::Srgb};
  QImage im;
  // Upright as stored: the shrink can follow the decoder row by row.
  if (shrink == Shrink::Streamed && max_side > 0 && upright(orientation))
    im = decode_jpeg_shrunk(data, max_side, &jpeg);
  else
    im = orient(decode_jpeg(data, max_side, &jpeg), orientation);
  return {std::move(im), jpeg.converted ? QByteArray() : icc};
}

// ---- camera RAW through LibRaw ----

struct ProcessedImage {
  libraw_processed_image_t* p = nullptr;
  ~ProcessedImage() {
    if (p) LibRaw::dcraw_clear_mem(p);
  }
};

// The embedded JPEG preview, upright, or a null image when there is none.
QImage raw_preview(LibRaw& raw, int max_side) {
  if (raw.unpack_thumb() != LIBRAW_SUCCESS || raw.imgdata.thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG) return {};
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  if (!thumb.thumb || thumb.tlength == 0) return {};
  // The stored bytes, not dcraw_make_mem_thumb(): that one puts an EXIF block
  // of its own in front of previews that do not start with one, hiding the
  // preview's own orientation.
  const QByteArray jpeg(thumb.thumb, qsizetype(thumb.tlength));
  const Embedded embedded = embedded_of_bytes(jpeg);
  JpegColours colours{embedded.icc};
  QImage im = decode_jpeg(jpeg, max_side, &colours);
  if (!colours.converted) im = imaging::to_srgb(std::move(im), embedded.icc);
  // A preview without an orientation of its own is stored as the sensor sees
  // it: turn it as LibRaw turns the full image.
  int orientation = embedded.orientation.value_or(1);
  if (orientation == 1) orientation = orientation_of_flip(raw.imgdata.sizes.flip);
  // A preview that already has the turned proportions was stored upright.
  const int sw = raw.imgdata.sizes.width, sh = raw.imgdata.sizes.height;
  if (turns_quarter(orientation) && sw != sh && im.width() != im.height() &&
      (sw > sh) != (im.width() > im.height()))
    orientation = 1;
  return orient(im, orientation);
}

// LibRaw's refusal in the loader's words (libraw_strerror is English).
std::string raw_reason(int code) {
  switch (code) {
    case LIBRAW_FILE_UNSUPPORTED: return "không phải tệp RAW hoặc máy ảnh chưa được hỗ trợ";
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW: return TOO_LARGE;
    case LIBRAW_DATA_ERROR: return "dữ liệu RAW bị hỏng";
    case LIBRAW_IO_ERROR: return "tệp bị cắt hoặc không đọc được";
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
    case LIBRAW_NOT_IMPLEMENTED: return "tệp RAW có dạng chưa được hỗ trợ";
    default: break;
  }
  // open_file gives the system's error code for a file it cannot open.
  if (code == EACCES || code == EPERM) return DENIED;
  if (code > 0) return safefs::reason_text(code);
  return "LibRaw không giải mã được tệp";
}

QImage raw_decode(LibRaw& raw, int max_side) {
  raw.imgdata.params.use_camera_wb = 1;
  raw.imgdata.params.half_size = (max_side > 0 && max_side < HALF_SIZE_MAX) ? 1 : 0;
  raw.imgdata.params.output_bps = 8;
  int rc = raw.unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw.dcraw_process();
  if (rc != LIBRAW_SUCCESS) throw Unreadable(raw_reason(rc));
  int err = 0;
  ProcessedImage out{raw.dcraw_make_mem_image(&err)};
  if (!out.p) throw Unreadable(raw_reason(err));
  const libraw_processed_image_t& p = *out.p;
  if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 8 || (p.colors != 3 && p.colors != 1))
    throw Unreadable("LibRaw trả về ảnh ở dạng không dùng được");
  const cv::Mat src(p.height, p.width, CV_8UC(p.colors), const_cast<unsigned char*>(p.data));
  if (p.colors == 3) return image_of(src, QImage::Format_RGB888);
  cv::Mat rgb;
  cv::cvtColor(src, rgb, cv::COLOR_GRAY2RGB);
  return image_of(rgb, QImage::Format_RGB888);
}

QImage load_raw(const QString& path, int max_side) {
  // LibRaw opens the file itself and keeps no errno: what is missing (a
  // dangling link too), not a regular file or refused to us is found first.
  {
    QFile probe;
    userfile::Failure why = userfile::Failure::None;
    if (!userfile::open(probe, path, &why)) throw Unreadable(reason_of(why));
  }
  try {
    auto raw = std::make_unique<LibRaw>();
    const int rc = raw->open_file(QFile::encodeName(path).constData());
    if (rc != LIBRAW_SUCCESS) throw Unreadable(raw_reason(rc));
    if (max_side > 0 && max_side <= PREVIEW_MAX) {
      try {
        QImage preview = raw_preview(*raw, max_side);
        if (!preview.isNull()) return preview;
      } catch (...) {
        // No usable preview: decode the sensor data instead.
      }
    }
    return raw_decode(*raw, max_side);
  } catch (const Unreadable&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Unreadable(TOO_LARGE);
  } catch (const std::exception& e) {
    throw Unreadable(reasons::text_of(e, QStringLiteral("LibRaw không giải mã được tệp")).toStdString());
  }
}

QImage shrink(const QImage& im, int max_side) {
  const QSize target = imaging::fit_longest(im.size(), max_side);
  if (target == im.size()) return im;
  return imaging::resample(im, target.width(), target.height(), imaging::Filter::Lanczos);
}

// ---- the shared cache ----

using Key = QPair<QString, int>;  // path as given, max_side

struct KeyHash {
  std::size_t operator()(const Key& k) const { return qHash(k); }
};

struct Cache {
  std::mutex lock;
  lru::Cache<Key, QImage, KeyHash> images{std::size_t(CACHE_MAX), CACHE_BYTES};  // cost: bytes
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

namespace {

// The last failed load of each file, with the file's size and time then.
struct Failures {
  struct Entry {
    qint64 size = -1;
    qint64 mtime = 0;
    QString why;
  };
  static constexpr int MAX = 4096;  // more than this many: emptied whole
  std::mutex lock;
  QHash<QString, Entry> map;
};

Failures& failures() {
  static Failures f;
  return f;
}

std::pair<qint64, qint64> stamp(const QString& path) {
  const QFileInfo fi(path);
  return {fi.exists() ? fi.size() : -1, fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : 0};
}

void note_failure(const QString& path, const std::string& why) {
  const auto [size, mtime] = stamp(path);
  Failures& f = failures();
  std::lock_guard guard(f.lock);
  if (f.map.size() >= Failures::MAX) f.map.clear();
  f.map.insert(path, {size, mtime, QString::fromStdString(why)});
}

void note_success(const QString& path) {
  Failures& f = failures();
  std::lock_guard guard(f.lock);
  f.map.remove(path);
}

}  // namespace

std::optional<QString> last_failure(const QString& path) {
  Failures::Entry e;
  {
    Failures& f = failures();
    std::lock_guard guard(f.lock);
    const auto it = f.map.constFind(path);
    if (it == f.map.constEnd()) return std::nullopt;
    e = *it;
  }
  const auto [size, mtime] = stamp(path);
  if (size != e.size || mtime != e.mtime) return std::nullopt;
  return e.why;
}

namespace {

QImage load_noted(const QString& path, std::optional<int> max_side, Shrink how, Colours colours, QByteArray* profile) {
  const int limit = std::max(0, max_side.value_or(0));
  const bool raw = is_raw(path);
  std::string reason;
  try {
    // LibRaw delivers sRGB.
    Decoded d = raw ? Decoded{load_raw(path, limit), {}} : load_ordinary(path, limit, how, colours);
    d.image = shrink(d.image, limit);
    if (colours == Colours::Stored) {
      // Values under a profile of no use count as sRGB.
      if (profile) *profile = imaging::profile_kind(d.icc) == imaging::Profile::None ? QByteArray() : std::move(d.icc);
      return std::move(d.image);
    }
    // Converted after the shrink, on the one unshared image.
    QImage im = imaging::to_srgb(std::move(d.image), d.icc);
    im.setColorSpace(QColorSpace());  // no decoder's tag for values that are now sRGB
    if (profile) profile->clear();
    return im;
  } catch (const Unreadable& e) {
    reason = e.what();
  } catch (const std::bad_alloc&) {
    reason = TOO_LARGE;
  } catch (const cv::Exception& e) {
    if (e.code != cv::Error::StsNoMem) throw;
    reason = TOO_LARGE;
  }
  throw LoadError(std::string(raw ? "Không đọc được RAW: " : "Không đọc được ảnh: ") +
                  QFileInfo(path).fileName().toStdString() + " (" + reason + ")");
}

}  // namespace

QImage load(const QString& path, std::optional<int> max_side, Shrink how, Colours colours, QByteArray* profile) {
  try {
    QImage im = load_noted(path, max_side, how, colours, profile);
    note_success(path);
    return im;
  } catch (const LoadError& e) {
    note_failure(path, e.what());
    throw;
  }
}

bool streams(const QString& path) {
  if (is_raw(path)) return false;
  QFile file;
  return userfile::open(file, path) && is_jpeg(file.read(3)) && upright(metadata(path).orientation);
}

QImage cached(const QString& path, int max_side) {
  Cache& c = cache();
  const Key key{path, max_side};
  {
    std::lock_guard guard(c.lock);
    if (const QImage* hit = c.images.find(key)) return *hit;
  }
  QImage im = load(path, max_side);
  std::lock_guard guard(c.lock);
  // An image beyond the whole budget is handed out but not kept (the cache
  // refuses it), so it does not push every other entry out on its way through.
  c.images.insert(key, im, std::size_t(im.sizeInBytes()));
  return im;
}

std::pair<int, int> size_of(const QString& path) {
  try {
    if (is_raw(path)) {
      const QImage im = cached(path, RAW_SIZE_SIDE);
      return {im.width(), im.height()};
    }
    QSize size;
    QFile file;
    if (!userfile::open(file, path)) return {3, 2};
    // PNG from its IHDR: libpng would read every chunk before the pixels.
    if (const auto png = png_header(file.peek(33))) {
      size = QSize(png->width, png->height);
    } else {
      QImageReader reader(&file);
      reader.setDecideFormatFromContent(true);
      size = reader.size();
    }
    file.close();
    if (!size.isValid()) return {3, 2};
    if (turns_quarter(metadata(path).orientation)) return {size.height(), size.width()};
    return {size.width(), size.height()};
  } catch (...) {
    return {3, 2};
  }
}

double aspect(const QString& path) {
  const auto [w, h] = size_of(path);
  return double(w) / std::max(h, 1);
}

cv::Mat to_bgr(const QImage& im) {
  if (im.isNull()) throw std::invalid_argument("to_bgr: null image");
  QImage src = im;
  if (src.format() != QImage::Format_RGB888 && src.format() != QImage::Format_RGBA8888)
    src = im.convertToFormat(im.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  cv::Mat out;
  cv::cvtColor(wrap(src), out, src.format() == QImage::Format_RGBA8888 ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
  return out;
}

QImage from_bgr(const cv::Mat& arr) {
  if (arr.empty() || arr.dims != 2 || arr.type() != CV_8UC3)
    throw std::invalid_argument("from_bgr: expected a CV_8UC3 array");
  QImage out(arr.cols, arr.rows, QImage::Format_RGB888);
  if (out.isNull()) throw std::bad_alloc();
  cv::Mat dst(arr.rows, arr.cols, CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
  cv::cvtColor(arr, dst, cv::COLOR_BGR2RGB);
  return out;
}

CacheStats cache_stats() {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  return {int(c.images.size()), c.images.cost()};
}

void set_cache_budget(std::size_t bytes) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  c.images.set_limits(std::size_t(CACHE_MAX), bytes);
}

}  // namespace pixelgate
