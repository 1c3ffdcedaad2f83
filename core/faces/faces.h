#pragma once
// Where the faces are in a photo: detection with a per-user cache
// (USER_DIR/faces.json), face-aware crop offsets, effective print
// resolution and a pooled warm-up of the cache.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace faces {

// A face box as fractions of the upright photo: left, top, width, height,
// each rounded to 4 decimals. Not clamped to 0..1.
struct Box {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const Box&) const = default;
};
using FaceList = std::vector<Box>;

// Longest side of the image given to the detector.
inline constexpr int DETECT_SIDE = 800;

// Face boxes of the photo, in the detector's order. Served from the cache
// when the photo (path and modification second) is known; otherwise
// detected and stored. Never throws: an unreadable photo gives an empty
// list, which is cached. Without a usable detector the empty answer is not
// cached, so installing the model later takes effect.
FaceList faces(const QString& path);

// Writes the cache to faces.json when answers were added since the last
// successful write (trimmed to the newest 15000 above 20000 entries).
// Failures are silent and retried by the next trigger.
void flush();

// Cache key: the path as given, "|" and the modification time in whole
// seconds; the bare path when the time cannot be read.
QString _key(const QString& path);

// Crop offsets (ox, oy) in -1..1, rounded to 3 decimals, for a cover-cropped
// cell of cell_w x cell_h (any unit) at `zoom`, placing the main faces well
// and, when `gutter_x` (spine position as a fraction of the cell width) is
// given, keeping them off the spine. (0, 0) without faces.
std::pair<double, double> smart_offset(const QString& path, double cell_w, double cell_h,
                                       double zoom = 1.0,
                                       std::optional<double> gutter_x = std::nullopt);

// Pixels of the photo per printed inch across a cover-cropped cell of
// cell_w_cm x cell_h_cm at `zoom`. Camera RAW files count their sensor's
// real pixel size. Never throws.
double effective_dpi(const QString& path, double cell_w_cm, double cell_h_cm,
                     double zoom = 1.0);

// Looks up every distinct non-empty path on a pool of `workers` threads
// (at least 1), reporting progress(done, total) after each answer in list
// order and stopping when cancelled() says so; both are called on the
// calling thread. Flushes the cache at the end and returns the number of
// answers collected. Blocks until the pool has been joined.
int warm(const QStringList& paths, const std::function<void(int, int)>& progress = {},
         const std::function<bool()>& cancelled = {}, int workers = 4);

}  // namespace faces
