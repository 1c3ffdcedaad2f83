#pragma once
// The single door from a photo file to pixels: upright, RGB or RGBA, shrunk
// while loading, with one process-wide cache of recent images.
#include "support/usererror.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <cstddef>
#include <ios>
#include <optional>
#include <string>
#include <utility>

namespace pixelgate {

// A photo that cannot be decoded, as a finished sentence for the user:
// "Không đọc được ảnh: <name> (<reason>)", for camera RAW files
// "Không đọc được RAW: <name> (<reason>)". what() is exactly that text.
class LoadError : public UserFileError {
 public:
  explicit LoadError(const std::string& message) : UserFileError(message) {}
};

// Decodes the photo, stands it upright by its EXIF orientation and returns it
// as Format_RGB888, or Format_RGBA8888 when the decoded photo has an alpha
// band (RAW and palette photos always load as RGB). With max_side > 0 the
// longest side is shrunk to max_side (Lanczos, antialiased); smaller photos
// keep their size. Throws LoadError, also for a photo whose decoding would
// take more than 1 GiB.
//
// `shrink` only says how a JPEG that is shrunk and needs no turn is decoded;
// the result is the same to the byte. Whole decodes it at full size and
// shrinks that on OpenCV's threads, the quickest for a single photo.
// Streamed shrinks each row as it leaves the decoder, on the calling thread,
// and never holds the full-size image: far less memory, for many loads at once.
//
// `colours`: Srgb (the default) converts a photo whose embedded ICC profile
// is not sRGB (Adobe RGB, Display P3, a grey curve, a CMYK JPEG's profile)
// into sRGB, after the shrink; a photo without a profile, with an sRGB one
// or with one that cannot be used keeps its values to the byte. Stored
// gives RGB and grey values as the file stores them, in the space of its
// embedded profile, for outputs that keep that profile or convert later
// (imaging::to_srgb); values that are not RGB as stored (CMYK, camera RAW)
// still come in sRGB. `profile`, when given, receives the profile the
// returned values are in: empty for sRGB.
enum class Shrink { Whole, Streamed };
enum class Colours { Srgb, Stored };
QImage load(const QString& path, std::optional<int> max_side = std::nullopt, Shrink shrink = Shrink::Whole,
            Colours colours = Colours::Srgb, QByteArray* profile = nullptr);
// Whether a Streamed load of this file shrinks it row by row (an ordinary
// JPEG that needs no turn), never holding its full-size decode.
bool streams(const QString& path);

// Why the last load() of the file failed (the LoadError text), while the
// file keeps the size and modification time it had then; nothing when its
// last load worked, it was never tried or it changed since. Any thread.
std::optional<QString> last_failure(const QString& path);

// load() through the shared cache keyed by (path as given, max_side). Every
// hit returns the same implicitly shared image (same constBits()); callers
// must never change it in place. Failures are not cached.
QImage cached(const QString& path, int max_side);

// (width, height) of the upright photo without decoding ordinary photos;
// RAW files report the size of their 512-pixel cached image. Never fails:
// an unreadable photo gives (3, 2).
std::pair<int, int> size_of(const QString& path);
// width / max(height, 1) of size_of(); 1.5 for an unreadable photo.
double aspect(const QString& path);

// What a photo file tells about itself, read without decoding pixels. A
// JPEG's EXIF is read from its own segment, whatever the profile beside it
// is like; a profile stored in chunks is joined by their numbers, and a set
// of chunks that does not add up counts as no profile.
struct Metadata {
  int orientation = 1;            // EXIF orientation 1..8; camera RAW: LibRaw's turn
  QString taken;                  // DateTimeOriginal, else DateTime, as stored; "" without one
  std::optional<QSize> raw_size;  // camera RAW only: width x height of a full decode, upright
};
// Never fails: what cannot be read keeps its default.
Metadata metadata(const QString& path);

// What an output made from a photo keeps of it, so that a lab or a
// colour-managed viewer sees what the photo carried: its ICC profile, its
// EXIF (capture date, camera, exposure, GPS) and its stored resolution.
struct Carried {
  QByteArray icc;   // the embedded ICC profile as stored; empty without a credible one
                    // or with one the photo is not converted by (imaging::Profile::None)
  QByteArray exif;  // TIFF-form EXIF for upright pixels of the given size:
                    // orientation 1, no thumbnail, no maker note; empty without EXIF
  int dpi = 0;      // the stored resolution (JFIF, PNG pHYs, else EXIF); 0 when none is stated
};
// Read without decoding pixels; `upright` is the size of the pixels written
// (the EXIF pixel size). Never fails: what cannot be read stays empty.
Carried carried(const QString& path, QSize upright = {});

// BGR copy (CV_8UC3, own memory) of any image; alpha is dropped unblended.
cv::Mat to_bgr(const QImage& im);
// RGB888 copy of a CV_8UC3 BGR array. Throws std::invalid_argument otherwise.
QImage from_bgr(const cv::Mat& arr);

// Cache limits and contents, for diagnostics and tests. The cache drops the
// least recently used entries beyond 400 images or beyond the byte budget
// (pixel bytes, 1.5 GiB by default).
struct CacheStats {
  int entries = 0;
  std::size_t bytes = 0;
};
CacheStats cache_stats();
void set_cache_budget(std::size_t bytes);

}  // namespace pixelgate
