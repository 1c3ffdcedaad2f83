#include "pixelgate/pixelgate.h"

#include "imaging/resample.h"
#include "support/paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <cstdio>  // before jpeglib.h
#include <csetjmp>
#include <exiv2/exiv2.hpp>
#include <jerror.h>
#include <jpeglib.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pixelgate {
namespace {

constexpr int CACHE_MAX = 400;
constexpr std::size_t CACHE_BYTES = std::size_t(1536) << 20;
// Largest decoded image accepted, in MiB of 4-byte pixels: far beyond any
// camera or stitched panorama, yet a finite guard against hostile headers.
constexpr int ALLOC_LIMIT_MB = 4096;
constexpr int PREVIEW_MAX = 2000;   // RAW previews serve sizes up to this
constexpr int HALF_SIZE_MAX = 3000;  // half-size RAW decoding below this
constexpr int RAW_SIZE_SIDE = 512;   // size_of() of RAW files

struct Init {
  Init() {
    QImageReader::setAllocationLimit(ALLOC_LIMIT_MB);
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  }
};
const Init init;

bool is_raw(const QString& path) { return paths::RAW_EXT().contains(paths::suffix_of(path)); }

// ---- EXIF orientation (one reader for load and size_of) ----

std::optional<int> orientation_from(Exiv2::BasicIo::AutoPtr io) {
  try {
    auto image = Exiv2::ImageFactory::open(std::move(io));
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) return std::nullopt;
    return int(it->toLong());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<int> orientation_of_bytes(const QByteArray& data) {
  return orientation_from(Exiv2::BasicIo::AutoPtr(
      new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()))));
}

// FileIo takes the name literally (no URL or "-" for standard input).
std::optional<int> orientation_of_file(const QString& path) {
  return orientation_from(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(QFile::encodeName(path).toStdString())));
}

bool turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }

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

// Stands an RGB888/RGBA8888 image upright by an EXIF orientation value.
QImage orient(const QImage& im, int orientation) {
  if (orientation < 2 || orientation > 8) return im;
  const cv::Mat src = wrap(im);
  cv::Mat dst;
  switch (orientation) {
    case 2: cv::flip(src, dst, 1); break;
    case 3: cv::rotate(src, dst, cv::ROTATE_180); break;
    case 4: cv::flip(src, dst, 0); break;
    case 5: cv::transpose(src, dst); break;
    case 6: cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE); break;
    case 7: {
      cv::Mat t;
      cv::transpose(src, t);
      cv::flip(t, dst, -1);
      break;
    }
    default: cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); break;
  }
  return image_of(dst, im.format());
}

// ---- JPEG through libjpeg, with reduced-scale decoding ----

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_fail(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  c->err->format_message(c, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_note(j_common_ptr c, int level) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF && !err->truncated) {
    err->truncated = true;
    c->err->format_message(c, err->message);
  }
}

bool is_jpeg(const QByteArray& d) {
  return d.size() >= 3 && uchar(d[0]) == 0xFF && uchar(d[1]) == 0xD8 && uchar(d[2]) == 0xFF;
}

// Strongest of 1/8, 1/4, 1/2 that keeps both sides at least max_side.
int scale_denom(unsigned w, unsigned h, int max_side) {
  if (max_side <= 0) return 1;
  for (unsigned d : {8u, 4u, 2u})
    if ((w + d - 1) / d >= unsigned(max_side) && (h + d - 1) / d >= unsigned(max_side)) return int(d);
  return 1;
}

QImage decode_jpeg(const QByteArray& data, int max_side) {
  // Everything the decoder touches lives on the heap and exists before
  // setjmp, so a longjmp skips no destructor.
  struct State {
    jpeg_decompress_struct cinfo;
    JpegError err;
    QImage image;
    std::vector<uint8_t> row;
    bool created = false;
  };
  auto st = std::make_unique<State>();
  jpeg_decompress_struct& cinfo = st->cinfo;
  cinfo.err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = jpeg_fail;
  st->err.pub.emit_message = jpeg_note;
  if (setjmp(st->err.jump)) {
    if (st->created) jpeg_destroy_decompress(&cinfo);
    throw LoadError(st->err.message);
  }
  jpeg_create_decompress(&cinfo);
  st->created = true;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), (unsigned long)data.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = unsigned(scale_denom(cinfo.image_width, cinfo.image_height, max_side));
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  const double bytes = double(cinfo.output_width) * cinfo.output_height * 4;
  if (bytes > double(ALLOC_LIMIT_MB) * (1 << 20)) {
    jpeg_destroy_decompress(&cinfo);
    throw LoadError("Image too large: " + std::to_string(cinfo.output_width) + "x" +
                    std::to_string(cinfo.output_height) + " pixels");
  }
  jpeg_start_decompress(&cinfo);
  const int w = int(cinfo.output_width), h = int(cinfo.output_height);
  st->image = QImage(w, h, QImage::Format_RGB888);
  if (st->image.isNull()) {
    jpeg_destroy_decompress(&cinfo);
    throw std::bad_alloc();
  }
  st->row.resize(size_t(w) * 4);
  // Adobe writes CMYK inverted (255 = no ink).
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* line = st->image.scanLine(int(cinfo.output_scanline));
    JSAMPROW target = cmyk ? st->row.data() : line;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (cmyk) {
      const uint8_t* p = st->row.data();
      for (int x = 0; x < w; ++x, p += 4) {
        // Light left by each ink: (255 - C)(255 - K) / 255 per channel.
        const int open_k = inverted ? p[3] : 255 - p[3];
        for (int c = 0; c < 3; ++c) {
          const int open_c = inverted ? p[c] : 255 - p[c];
          line[x * 3 + c] = uint8_t((open_c * open_k + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (st->err.truncated) throw LoadError(st->err.message);
  return std::move(st->image);
}

// ---- other formats through Qt's image plugins ----

// PNG colour type from IHDR: the alpha band exists for types 4 and 6 only
// (a tRNS chunk is a transparent colour or palette entry, not a band).
std::optional<bool> png_has_alpha_band(const QByteArray& d) {
  static const QByteArray sig("\x89PNG\r\n\x1a\n", 8);
  if (d.size() < 26 || !d.startsWith(sig)) return std::nullopt;
  const int type = uchar(d[25]);
  return type == 4 || type == 6;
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

QImage decode_other(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  QImage im = reader.read();
  if (im.isNull()) throw LoadError(reader.errorString().toStdString());
  return to_rgb_or_rgba(im, alpha_band_of(data));
}

QImage load_ordinary(const QString& path, int max_side) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw LoadError(file.errorString().toStdString() + ": '" + path.toStdString() + "'");
  const QByteArray data = file.readAll();
  file.close();
  QImage im = is_jpeg(data) ? decode_jpeg(data, max_side) : decode_other(data);
  return orient(im, orientation_of_bytes(data).value_or(1));
}

// ---- camera RAW through LibRaw ----

// LibRaw's flip code as an EXIF orientation.
int orientation_of_flip(int flip) {
  static const int map[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return (flip >= 0 && flip < 8) ? map[flip] : 1;
}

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
  QImage im = decode_jpeg(jpeg, max_side);
  // A preview without an orientation of its own is stored as the sensor sees
  // it: turn it as LibRaw turns the full image.
  int orientation = orientation_of_bytes(jpeg).value_or(1);
  if (orientation == 1) orientation = orientation_of_flip(raw.imgdata.sizes.flip);
  // A preview that already has the turned proportions was stored upright.
  const int sw = raw.imgdata.sizes.width, sh = raw.imgdata.sizes.height;
  if (turns_quarter(orientation) && sw != sh && im.width() != im.height() &&
      (sw > sh) != (im.width() > im.height()))
    orientation = 1;
  return orient(im, orientation);
}

QImage raw_decode(LibRaw& raw, int max_side) {
  raw.imgdata.params.use_camera_wb = 1;
  raw.imgdata.params.half_size = (max_side > 0 && max_side < HALF_SIZE_MAX) ? 1 : 0;
  raw.imgdata.params.output_bps = 8;
  int rc = raw.unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw.dcraw_process();
  if (rc != LIBRAW_SUCCESS) throw std::runtime_error(libraw_strerror(rc));
  int err = 0;
  ProcessedImage out{raw.dcraw_make_mem_image(&err)};
  if (!out.p) throw std::runtime_error(libraw_strerror(err));
  const libraw_processed_image_t& p = *out.p;
  if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 8 || (p.colors != 3 && p.colors != 1))
    throw std::runtime_error("unexpected decoded layout");
  const cv::Mat src(p.height, p.width, CV_8UC(p.colors), const_cast<unsigned char*>(p.data));
  if (p.colors == 3) return image_of(src, QImage::Format_RGB888);
  cv::Mat rgb;
  cv::cvtColor(src, rgb, cv::COLOR_GRAY2RGB);
  return image_of(rgb, QImage::Format_RGB888);
}

QImage load_raw(const QString& path, int max_side) {
  try {
    auto raw = std::make_unique<LibRaw>();
    const int rc = raw->open_file(QFile::encodeName(path).constData());
    if (rc != LIBRAW_SUCCESS) throw std::runtime_error(libraw_strerror(rc));
    if (max_side > 0 && max_side <= PREVIEW_MAX) {
      try {
        QImage preview = raw_preview(*raw, max_side);
        if (!preview.isNull()) return preview;
      } catch (...) {
        // No usable preview: decode the sensor data instead.
      }
    }
    return raw_decode(*raw, max_side);
  } catch (const std::exception& e) {
    throw LoadError("Không đọc được RAW: " + QFileInfo(path).fileName().toStdString() + " (" + e.what() + ")");
  }
}

QImage shrink(const QImage& im, int max_side) {
  const QSize target = imaging::fit_longest(im.size(), max_side);
  if (target == im.size()) return im;
  return imaging::resample(im, target.width(), target.height(), imaging::Filter::Lanczos);
}

// ---- the shared cache ----

struct Entry {
  QString path;
  int max_side;
  QImage image;
};

struct Cache {
  std::mutex lock;
  std::list<Entry> order;  // least recently used first
  QHash<QPair<QString, int>, std::list<Entry>::iterator> index;
  std::size_t bytes = 0;
  std::size_t budget = CACHE_BYTES;

  void evict() {
    while (!order.empty() && (int(order.size()) > CACHE_MAX || bytes > budget)) {
      const Entry& e = order.front();
      bytes -= size_t(e.image.sizeInBytes());
      index.remove({e.path, e.max_side});
      order.pop_front();
    }
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

QImage load(const QString& path, std::optional<int> max_side) {
  const int limit = std::max(0, max_side.value_or(0));
  QImage im = is_raw(path) ? load_raw(path, limit) : load_ordinary(path, limit);
  return shrink(im, limit);
}

QImage cached(const QString& path, int max_side) {
  Cache& c = cache();
  const QPair<QString, int> key{path, max_side};
  {
    std::lock_guard guard(c.lock);
    const auto it = c.index.constFind(key);
    if (it != c.index.cend()) {
      c.order.splice(c.order.end(), c.order, *it);
      return (*it)->image;
    }
  }
  QImage im = load(path, max_side);
  std::lock_guard guard(c.lock);
  // An image beyond the whole budget is handed out but not kept, so it does
  // not push every other entry out on its way through.
  if (size_t(im.sizeInBytes()) > c.budget) return im;
  const auto it = c.index.constFind(key);
  if (it != c.index.cend()) {
    c.bytes -= size_t((*it)->image.sizeInBytes());
    (*it)->image = im;
  } else {
    c.order.push_back(Entry{path, max_side, im});
    c.index.insert(key, std::prev(c.order.end()));
  }
  c.bytes += size_t(im.sizeInBytes());
  c.evict();
  return im;
}

std::pair<int, int> size_of(const QString& path) {
  try {
    if (is_raw(path)) {
      const QImage im = cached(path, RAW_SIZE_SIDE);
      return {im.width(), im.height()};
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid()) return {3, 2};
    if (turns_quarter(orientation_of_file(path).value_or(1))) return {size.height(), size.width()};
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
  return {int(c.order.size()), c.bytes};
}

void set_cache_budget(std::size_t bytes) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  c.budget = bytes;
  c.evict();
}

}  // namespace pixelgate
