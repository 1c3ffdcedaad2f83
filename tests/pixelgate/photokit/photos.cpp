/*
 * Writes small image files with chosen layouts, profiles and EXIF, and reads files back so that a
 * test can compare them. TIFF and DNG files grow in one byte vector: an 8-byte header, pixel data,
 * then tag tables naming offsets already known, and last the first table's offset patched into
 * byte 4. Other formats go through OpenCV, libjpeg or Qt, with exiv2 adding metadata to the
 * encoded result.
 */
#include "photokit/photos.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace photokit {
namespace {

void write_bytes(const QString& path, const void* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(static_cast<const char*>(data), qint64(size)) != qint64(size))
    throw std::runtime_error("cannot write " + path.toStdString());
}

// ---- a small little-endian TIFF writer ----

enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SRATIONAL = 10 };

// One directory entry; count is in values of the type, not in bytes, so three SHORTs have count 3
// and 6 bytes.
struct Tag {
  uint16_t id;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> bytes;
};

struct Ifd {
  std::vector<Tag> tags;

  // Copies the values as they lie in memory, which matches the file's "II" byte order on a
  // little-endian host. The helpers below derive count from their element size.
  void raw(uint16_t id, uint16_t type, uint32_t count, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    tags.push_back({id, type, count, std::vector<uint8_t>(p, p + size)});
  }
  void shorts(uint16_t id, std::vector<uint16_t> v) { raw(id, SHORT, uint32_t(v.size()), v.data(), v.size() * 2); }
  void longs(uint16_t id, std::vector<uint32_t> v) { raw(id, LONG, uint32_t(v.size()), v.data(), v.size() * 4); }
  void bytes(uint16_t id, std::vector<uint8_t> v) { raw(id, BYTE, uint32_t(v.size()), v.data(), v.size()); }
  // "Orvan" gives count 6, as TIFF counts the closing NUL.
  void ascii(uint16_t id, const std::string& s) { raw(id, ASCII, uint32_t(s.size() + 1), s.c_str(), s.size() + 1); }
  // Numerators and denominators alternate, so the count is half the list's length and each value
  // takes 8 bytes.
  void rationals(uint16_t id, uint16_t type, std::vector<int32_t> num_den) {
    raw(id, type, uint32_t(num_den.size() / 2), num_den.data(), num_den.size() * 4);
  }
};

void put16(std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void align(std::vector<uint8_t>& b) {
  if (b.size() % 2) b.push_back(0);
}

// Returns where the data starts after any padding. The vector is the file from byte 0, so its
// length is the next file offset; TIFF wants offsets to be even.
uint32_t append_data(std::vector<uint8_t>& file, const void* data, size_t size) {
  align(file);
  const uint32_t at = uint32_t(file.size());
  const auto* p = static_cast<const uint8_t*>(data);
  file.insert(file.end(), p, p + size);
  return at;
}

// Appends the IFD (tags sorted) with its out-of-line values; returns its offset.
uint32_t append_ifd(std::vector<uint8_t>& file, Ifd ifd) {
  // TIFF wants entries in ascending id order. The ifd is a copy, so callers may add tags in any
  // order and go on using their own.
  std::sort(ifd.tags.begin(), ifd.tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
  align(file);
  const uint32_t at = uint32_t(file.size());
  // An entry count of 2 bytes, 12 bytes per tag and a next offset of 4. With two tags at offset 8
  // the table is 30 bytes, so the first out-of-line value lands at 38.
  const uint32_t table = 2 + 12 * uint32_t(ifd.tags.size()) + 4;
  std::vector<uint8_t> extra;
  put16(file, uint16_t(ifd.tags.size()));
  for (const Tag& t : ifd.tags) {
    put16(file, t.id);
    put16(file, t.type);
    put32(file, t.count);
    // Up to 4 bytes sit in the entry itself, padded with zeros at the end: one SHORT of 8 becomes
    // 8 0 0 0. Three SHORTs take 6 bytes and go to extra.
    if (t.bytes.size() <= 4) {
      std::vector<uint8_t> inl = t.bytes;
      inl.resize(4, 0);
      file.insert(file.end(), inl.begin(), inl.end());
    } else {
      // Aligning extra by itself is enough, because at is even and table is a sum of even numbers.
      align(extra);
      put32(file, at + table + uint32_t(extra.size()));
      extra.insert(extra.end(), t.bytes.begin(), t.bytes.end());
    }
  }
  put32(file, 0);  // no next IFD
  file.insert(file.end(), extra.begin(), extra.end());
  return at;
}

// Describes the pixel data as a single strip, so rows must be the full height, or a reader would
// expect further strips.
void add_strip(Ifd& ifd, uint32_t offset, uint32_t size, int rows) {
  ifd.longs(273, {offset});
  ifd.longs(278, {uint32_t(rows)});
  ifd.longs(279, {size});
}

}  // namespace

void write_jpeg(const QString& path, const cv::Mat& image, int quality) {
  std::vector<uint8_t> buf;
  if (!cv::imencode(".jpg", image, buf, {cv::IMWRITE_JPEG_QUALITY, quality}))
    throw std::runtime_error("cannot encode JPEG");
  write_bytes(path, buf.data(), buf.size());
}

void write_cmyk_jpeg(const QString& path, const cv::Mat& cmyk, const QByteArray& icc) {
  CV_Assert(cmyk.type() == CV_8UC4);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // With a null buffer libjpeg allocates one and grows it as needed. Pointer and size are final
  // after jpeg_finish_compress, and this method frees the buffer.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(cmyk.cols);
  c.image_height = JDIMENSION(cmyk.rows);
  // These must be set before jpeg_set_defaults, which picks the file's colour space from them and,
  // for CMYK, turns on the Adobe marker.
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The profile's marker segments have to come after jpeg_start_compress and before the first
  // scanline.
  if (!icc.isEmpty())
    jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(cmyk.ptr<uint8_t>(int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  write_bytes(path, out, size);
  std::free(out);
}

void write_tiff(const QString& path, const cv::Mat& samples, int photometric, std::optional<int> extra_sample) {
  CV_Assert(samples.depth() == CV_8U);
  // A clone has its rows packed without gaps, so size bytes from m.data are the whole picture even
  // when samples is a view.
  const cv::Mat m = samples.clone();
  const int cn = m.channels();
  const uint32_t size = uint32_t(m.total() * size_t(cn));
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t at = append_data(file, m.data, size);
  Ifd ifd;
  ifd.longs(256, {uint32_t(m.cols)});
  ifd.longs(257, {uint32_t(m.rows)});
  ifd.shorts(258, std::vector<uint16_t>(size_t(cn), 8));
  ifd.shorts(259, {1});
  ifd.shorts(262, {uint16_t(photometric)});
  ifd.shorts(277, {uint16_t(cn)});
  ifd.shorts(284, {1});
  if (extra_sample) ifd.shorts(338, {uint16_t(*extra_sample)});
  add_strip(ifd, at, size, m.rows);
  const uint32_t first = append_ifd(file, ifd);
  std::memcpy(&file[4], &first, 4);
  write_bytes(path, file.data(), file.size());
}

void write_cv(const QString& path, const cv::Mat& array) {
  const std::string suffix = path.mid(path.lastIndexOf('.')).toStdString();
  std::vector<uint8_t> buf;
  if (!cv::imencode(suffix, array, buf)) throw std::runtime_error("cannot encode " + suffix);
  write_bytes(path, buf.data(), buf.size());
}

void set_exif(const QString& path, std::optional<int> orientation, const QString& taken) {
  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  // Loading the present metadata first keeps the tags not set here, as writeMetadata stores the
  // whole set held by image.
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  if (orientation) exif["Exif.Image.Orientation"] = uint16_t(*orientation);
  if (!taken.isEmpty()) exif["Exif.Photo.DateTimeOriginal"] = taken.toStdString();
  image->writeMetadata();
}

cv::Mat marked(int width, int height) {
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(128, 128, 128));
  const int side = std::max(2, std::min(width, height) / 4);
  m(cv::Rect(0, 0, side, side)).setTo(cv::Scalar(0, 0, 255));
  return m;
}

// Tests one pixel near each corner, clockwise from the top left, so a marked() picture turned 90
// degrees clockwise gives 1. Two red corners give -1 like none, since the turn can't be told.
int marked_corner(const QImage& im) {
  const int w = im.width(), h = im.height();
  // For 160 x 120 this is 7, well within the 30 pixel square that marked() draws at that size.
  const int inset = std::max(1, std::min(w, h) / 16);
  const QPoint corners[4] = {{inset, inset}, {w - 1 - inset, inset}, {w - 1 - inset, h - 1 - inset}, {inset, h - 1 - inset}};
  int found = -1;
  for (int i = 0; i < 4; ++i) {
    const QColor c = im.pixelColor(corners[i]);
    if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
}

void write_dng(const QString& path, const Dng& spec) {
  std::vector<uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};

  // Sensor data: flat level with a faint gradient so demosaicing has work.
  cv::Mat cfa(spec.height, spec.width, CV_8UC1);
  // The ramp adds 0 to 15: at level 96 and width 320 the last column is 96 + 5104 / 320 = 111.
  // Sums above 255 are clamped.
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x)
      cfa.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(spec.sensor_level[0] + (x * 16) / std::max(1, spec.width));
  const uint32_t raw_at = append_data(file, cfa.data, cfa.total());

  Ifd raw;
  raw.longs(254, {0});
  raw.longs(256, {uint32_t(spec.width)});
  raw.longs(257, {uint32_t(spec.height)});
  raw.shorts(258, {8});
  raw.shorts(259, {1});
  raw.shorts(262, {32803});
  raw.shorts(277, {1});
  raw.shorts(284, {1});
  add_strip(raw, raw_at, uint32_t(cfa.total()), spec.height);
  raw.shorts(33421, {2, 2});
  raw.bytes(33422, {0, 1, 1, 2});
  raw.longs(50714, {0});
  raw.longs(50717, {255});

  Ifd ifd0;
  if (spec.preview != Dng::Preview::None) {
    cv::Mat pic = spec.preview_bgr.empty() ? marked(spec.preview_width, spec.preview_height) : spec.preview_bgr;
    ifd0.longs(254, {1});
    ifd0.longs(256, {uint32_t(pic.cols)});
    ifd0.longs(257, {uint32_t(pic.rows)});
    ifd0.shorts(258, {8, 8, 8});
    ifd0.shorts(277, {3});
    ifd0.shorts(284, {1});
    if (spec.preview == Dng::Preview::Jpeg) {
      std::vector<uint8_t> jpg;
      cv::imencode(".jpg", pic, jpg);
      if (spec.preview_orientation) {
        // The EXIF block is added in memory and makes the JPEG longer, so jpg is resized and read
        // back from the image's own io.
        auto image = Exiv2::ImageFactory::open(jpg.data(), long(jpg.size()));
        image->readMetadata();
        image->exifData()["Exif.Image.Orientation"] = uint16_t(*spec.preview_orientation);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        jpg.resize(io.size());
        io.read(jpg.data(), long(jpg.size()));
        io.close();
      }
      const uint32_t at = append_data(file, jpg.data(), jpg.size());
      ifd0.shorts(259, {7});
      ifd0.shorts(262, {6});
      add_strip(ifd0, at, uint32_t(jpg.size()), pic.rows);
    } else {
      cv::Mat rgb;
      cv::cvtColor(pic, rgb, cv::COLOR_BGR2RGB);
      const uint32_t at = append_data(file, rgb.data, rgb.total() * 3);
      ifd0.shorts(259, {1});
      ifd0.shorts(262, {2});
      add_strip(ifd0, at, uint32_t(rgb.total() * 3), pic.rows);
    }
  } else {
    // The copy brings the size, strip and sensor tags along, and the camera tags below join them
    // in one table.
    ifd0 = raw;  // the sensor data itself is IFD0
  }
  ifd0.ascii(271, "Orvan");
  ifd0.ascii(272, "Test Camera");
  ifd0.shorts(274, {uint16_t(spec.orientation)});
  ifd0.bytes(50706, {1, 4, 0, 0});
  ifd0.bytes(50707, {1, 1, 0, 0});
  ifd0.ascii(50708, "Orvan Test Camera");
  // Eighteen numbers make nine fractions: the 3 x 3 identity matrix, row by row.
  ifd0.rationals(50721, SRATIONAL, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1});
  ifd0.shorts(50778, {21});
  ifd0.rationals(50728, RATIONAL, {1, 1, 1, 1, 1, 1});
  if (spec.preview != Dng::Preview::None) {
    // The sensor table is appended first because IFD0 has to hold its offset.
    const uint32_t sub = append_ifd(file, raw);
    ifd0.longs(330, {sub});
  }
  const uint32_t first = append_ifd(file, ifd0);
  std::memcpy(&file[4], &first, 4);
  write_bytes(path, file.data(), file.size());
}

// Walks the segments after SOI until a frame header, the start of scan, a byte that is no marker,
// or the end. Density found on the way is kept even without a frame header.
JpegHeader jpeg_header(const QByteArray& d) {
  JpegHeader h;
  // An index past the end reads as 0, so a segment cut short gives zeros or no components.
  auto u8 = [&](qsizetype i) { return i < d.size() ? int(uchar(d[i])) : 0; };
  qsizetype i = 2;  // after SOI
  while (i + 4 <= d.size() && u8(i) == 0xFF) {
    const int marker = u8(i + 1);
    // The length is big-endian and counts its own two bytes but not the marker, hence the step of
    // 2 + len: a segment at 2 with length 16 is followed by one at 20.
    const int len = (u8(i + 2) << 8) | u8(i + 3);
    const qsizetype body = i + 4;
    // The length 5 takes in the NUL after the name. Two version bytes follow, then the unit at 7
    // and big-endian densities at 8 and 10.
    if (marker == 0xE0 && d.mid(body, 5) == QByteArray("JFIF", 5)) {
      h.density_unit = u8(body + 7);
      h.x_density = (u8(body + 8) << 8) | u8(body + 9);
      h.y_density = (u8(body + 10) << 8) | u8(body + 11);
    }
    // C4, C8 and CC lie in the same range but are not frame headers; C4, for one, holds Huffman
    // tables.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // Precision, height and width fill the first 5 bytes. Each component then takes 3 bytes, its
      // sampling factors in the second.
      const int n = u8(body + 5);
      for (int c = 0; c < n; ++c) h.sampling.push_back(u8(body + 6 + c * 3 + 1));
      return h;
    }
    // Compressed data follows the scan header and can't be walked by segment lengths.
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  return h;
}

JpegHeader jpeg_header(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return jpeg_header(f.readAll());
}

QByteArray write_camera_jpeg(const QString& path, const cv::Mat& bgr, const CameraJpeg& spec) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  QImage im(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
  // The first QImage borrows the pixels of rgb; the copy owns its own.
  im = im.copy();
  im.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  // Dots per inch to dots per metre: 300 / 0.0254 rounds to 11811.
  const int dpm = int(std::lround(spec.dpi / 0.0254));
  im.setDotsPerMeterX(dpm);
  im.setDotsPerMeterY(dpm);
  if (!im.save(path, "JPEG", 92)) throw std::runtime_error("cannot write " + path.toStdString());

  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  // This also loads the profile Qt embedded, which is kept on writing and returned at the end.
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = spec.make.toStdString();
  exif["Exif.Image.Model"] = spec.model.toStdString();
  exif["Exif.Image.Orientation"] = uint16_t(spec.orientation);
  exif["Exif.Image.XResolution"] = Exiv2::URational(spec.dpi, 1);
  exif["Exif.Image.YResolution"] = Exiv2::URational(spec.dpi, 1);
  exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
  exif["Exif.Photo.DateTimeOriginal"] = spec.taken.toStdString();
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.Photo.PixelXDimension"] = uint32_t(bgr.cols);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(bgr.rows);
  std::vector<uchar> thumb;
  cv::Mat small;
  cv::resize(bgr, small, cv::Size(40, 30));
  cv::imencode(".jpg", small, thumb);
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));
  image->writeMetadata();

  const Exiv2::DataBuf* icc = image->iccProfile();
  if (!image->iccProfileDefined()) throw std::runtime_error("the test photo has no profile");
  return QByteArray(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_));
}

Carries read_carries(const QString& path) {
  Carries c;
  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  if (image->iccProfileDefined()) {
    const Exiv2::DataBuf* icc = image->iccProfile();
    c.icc = QByteArray(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_));
  }
  const Exiv2::ExifData& exif = image->exifData();
  auto text = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? QString() : QString::fromStdString(it->toString());
  };
  auto number = [&](const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    // An entry can exist without a value, so count() is checked before converting.
    return it == exif.end() || it->count() == 0 ? 0L : it->toLong();
  };
  c.make = text("Exif.Image.Make");
  c.model = text("Exif.Image.Model");
  c.taken = text("Exif.Photo.DateTimeOriginal");
  c.orientation = int(number("Exif.Image.Orientation"));
  c.pixel_x = number("Exif.Photo.PixelXDimension");
  c.pixel_y = number("Exif.Photo.PixelYDimension");
  const auto xr = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
  if (xr != exif.end() && xr->count() > 0) c.x_resolution = xr->toFloat();
  c.thumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
  return c;
}

}  // namespace photokit
