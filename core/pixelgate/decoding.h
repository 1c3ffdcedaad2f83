#pragma once
// Shared by pixelgate's own source files; not part of its interface.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace Exiv2 {
class ExifData;
}

namespace pixelgate::detail {

// Most memory one decode may take: decoder buffers plus the decoded image.
// Up to 8 loads run at once in a culling scan.
constexpr std::size_t DECODE_BUDGET = std::size_t(1) << 30;

// Why an ordinary photo cannot be read, as the user reads it inside
// "Không đọc được ảnh: <name> (<reason>)".
class Unreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline const char* const MISSING = "không tìm thấy tệp";
inline const char* const UNOPENABLE = "không mở được tệp";
inline const char* const DENIED = "không có quyền đọc tệp";
inline const char* const READ_FAILED = "không đọc được tệp";
inline const char* const NOT_REGULAR = "không phải tệp thông thường";  // a device, FIFO or folder
inline const char* const NOT_PHOTO = "không phải tệp ảnh";
inline const char* const DAMAGED = "dữ liệu ảnh bị hỏng";
inline const char* const TRUNCATED = "tệp ảnh bị thiếu dữ liệu";
inline const char* const TOO_LARGE = "ảnh quá lớn để mở";
// TOO_LARGE with the declared pixel size.
std::string too_large(long long width, long long height);

// The embedded profile of a JPEG to decode in sRGB. CMYK values are turned
// into sRGB through it; RGB and grey values too, each row as it is made,
// when the decoded rows are the result's own (no Lanczos shrink follows, so
// the conversion still comes after every shrink). `converted` then says so.
struct JpegColours {
  QByteArray icc;
  bool rgb = true;  // false: CMYK values only, RGB and grey ones stay as stored
  bool converted = false;
};

// JPEG through libjpeg at the strongest of 1/8, 1/4, 1/2 that keeps both
// sides at least max_side (full scale for max_side <= 0), within
// DECODE_BUDGET. RGB888, as stored unless `colours` asks for sRGB. Throws
// Unreadable.
bool is_jpeg(const QByteArray& data);
QImage decode_jpeg(const QByteArray& data, int max_side, JpegColours* colours = nullptr);
// decode_jpeg() followed by the Lanczos shrink to a longest side of max_side,
// each decoded row going straight into the resampler, so the full decode is
// never held. The same bytes, limits and errors as the two steps apart.
QImage decode_jpeg_shrunk(const QByteArray& data, int max_side, JpegColours* colours = nullptr);

// Whether the path's suffix marks a camera RAW file.
bool is_raw(const QString& path);

// What an image held in memory says about its pixels: the EXIF orientation
// (1..8; nullopt without one) and the embedded ICC profile (empty without).
struct Embedded {
  std::optional<int> orientation;
  QByteArray icc;
};
Embedded embedded_of_bytes(const QByteArray& data);
// What a JPEG's segments before its image data hold: the first EXIF APP1
// block (TIFF form, after its "Exif\0\0" mark; empty without one) and the
// ICC profile joined from its APP2 chunks by their numbers. A set of chunks
// with a number missing or twice, counts that disagree or a profile whose
// own size is not what they hold gives no profile. Reads the headers only;
// without `profile`, the APP2 chunks are passed over unread.
struct JpegMeta {
  QByteArray exif;
  QByteArray icc;
};
JpegMeta jpeg_meta(QIODevice& in, bool profile = true);
JpegMeta jpeg_meta(const QByteArray& data);
// A profile whose header is credible: at most imaging::ICC_MAX bytes, its
// declared size and the "acsp" mark.
bool credible_icc(const QByteArray& icc);
// TIFF-form EXIF into `exif` (cleared first); whether any tag was read.
bool decode_exif(const QByteArray& tiff, Exiv2::ExifData& exif);
// The EXIF of a file and, when `icc` is given, its ICC profile as stored
// (unchecked; empty without one): a JPEG's from its segments, any other's
// through exiv2. Throws what exiv2 throws.
void read_embedded(const QString& path, Exiv2::ExifData& exif, QByteArray* icc = nullptr);

// LibRaw's flip code as an EXIF orientation.
int orientation_of_flip(int flip);

}  // namespace pixelgate::detail
