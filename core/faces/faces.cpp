/*
 * Finds face boxes for photos through one cache shared by the whole process, and derives crop
 * offsets from them. A lookup builds a key, searches the cache under lock_, and on a miss reads
 * and examines the photo with the lock released, then stores the answer under the lock again. The
 * cache is loaded from its file at the first lookup and written back by flush, which faces() calls
 * once enough answers are unsaved and warm calls at its end. Image reading, detection and size
 * lookup go through replaceable functions.
 */
#include "faces/faces.h"

#include "faces/seams.h"
#include "pixelgate/pixelgate.h"
#include "support/jsonio.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/paths.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace faces {
namespace {

// Compared with >=, so after a failed write the next stored answer tries again.
constexpr int FLUSH_EVERY = 25;
// Trimming goes well below the limit so that it is not repeated at each flush: 20001 entries lose
// the oldest 5001, which leaves room for 5000 new ones before the next trim.
constexpr std::size_t TRIM_ABOVE = 20000;
constexpr std::size_t TRIM_TO = 15000;
// Share of the image width that a face must exceed; in an image 800 pixels wide, more than 20
// pixels.
constexpr double MIN_FACE_WIDTH = 0.025;

// ---------------------------------------------------------------- backends

QImage default_loader(const QString& path, int max_side) { return pixelgate::cached(path, max_side); }

// The calling thread's YuNet detector, sized for this image.
std::optional<std::vector<culling::FaceRow>> default_detector(const cv::Mat& bgr) {
  culling::FaceDetector* det = culling::_face_detector(bgr.cols, bgr.rows);
  if (!det) return std::nullopt;
  return det->detect(bgr);
}

struct Backends {
  seams::Loader loader = default_loader;
  seams::Detector detector = default_detector;
  seams::SizeOf size_of = pixelgate::size_of;
};

// Lookups read these functions without a lock, so they may be replaced only while no lookup is
// running.
Backends& backends() {
  static Backends b;
  return b;
}

// ------------------------------------------------------------------ cache

// Insertion-ordered map: storing a known key replaces its value in place.
class Cache {
 public:
  // The pointer leads into the stored entry and lasts until that entry is replaced or dropped, so
  // a caller copies the list before releasing lock_.
  const FaceList* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  void put(const std::string& key, FaceList value) {
    auto it = index_.find(key);
    // A replaced entry keeps its place in the order, so it is trimmed as early as before.
    if (it != index_.end()) {
      it->second->second = std::move(value);
      return;
    }
    order_.emplace_back(key, std::move(value));
    // List iterators stay valid while other entries come and go, which is what lets the index hold
    // them.
    index_.emplace(key, std::prev(order_.end()));
  }
  void drop_oldest(std::size_t n) {
    for (; n > 0 && !order_.empty(); --n) {
      // The index entry goes first, while the key in the front node still exists.
      index_.erase(order_.front().first);
      order_.pop_front();
    }
  }
  std::size_t size() const { return order_.size(); }
  const auto& entries() const { return order_; }

 private:
  std::list<std::pair<std::string, FaceList>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, FaceList>>::iterator> index_;
};

// The one-line file form: a member per photo, a list of [x, y, w, h] boxes.
std::string render(const Cache& cache) {
  jsonio::ObjectBuilder doc;
  for (const auto& [key, list] : cache.entries()) {
    jsonio::Json boxes = jsonio::Json::array();
    for (const Box& b : list) boxes.push_back({b.x, b.y, b.w, b.h});
    doc.set(key, std::move(boxes));
  }
  return jsonio::dump_line(doc.take(), true);
}

// A face list as stored, or nullopt when the value is not a list of
// four-number lists (that photo is then detected again).
std::optional<FaceList> parse_faces(const jsonio::Json& v) {
  if (!v.is_array()) return std::nullopt;
  FaceList out;
  for (const jsonio::Json& box : v) {
    // One malformed box rejects the photo's whole list, as a shortened list would pass for a
    // complete answer. An empty list is accepted: it records a photo without faces.
    if (!box.is_array() || box.size() != 4) return std::nullopt;
    for (const jsonio::Json& n : box)
      if (!n.is_number()) return std::nullopt;
    out.push_back({box[0].get<double>(), box[1].get<double>(), box[2].get<double>(),
                   box[3].get<double>()});
  }
  return out;
}

std::mutex lock_;                       // guards cache_ and cache_file_, held by flush
std::optional<Cache> cache_;            // nothing until the first lookup
std::optional<QString> cache_file_;     // fixed on first use
// Changed only under lock_, but atomic because faces() and pending() read it without the lock.
std::atomic<int> dirty_{0};             // answers stored since the last write

const QString& cache_file() {
  // The caller holds lock_. A file set earlier by reset_cache wins over the per-user default.
  if (!cache_file_) cache_file_ = paths::USER_DIR() + "/faces.json";
  return *cache_file_;
}

// The caller holds lock_.
Cache& _load_cache() {
  if (cache_) return *cache_;
  Cache loaded;
  const std::optional<jsonio::Json> doc = jsonio::read_file(cache_file());
  // Without a readable JSON object the cache starts empty, and it is then kept, so the file is not
  // read again until reset_cache.
  if (doc && doc->is_object())
    for (auto it = doc->begin(); it != doc->end(); ++it)
      if (std::optional<FaceList> list = parse_faces(it.value())) loaded.put(it.key(), *list);
  cache_ = std::move(loaded);
  return *cache_;
}

// ---------------------------------------------------------------- detection

// The photo's face boxes; nullopt when no detector is available (the answer
// must then not be cached). Any other failure is an empty answer.
std::optional<FaceList> detect(const QString& path) {
  try {
    const QImage im = backends().loader(path, DETECT_SIDE);
    // This empty answer is cached too; a new modification second gives the photo a new key and so
    // a new attempt.
    if (im.isNull()) return FaceList{};
    const cv::Mat bgr = pixelgate::to_bgr(im);  // alpha dropped; the shared image is untouched
    const int w = bgr.cols;
    const int h = bgr.rows;
    const std::optional<std::vector<culling::FaceRow>> found = backends().detector(bgr);
    if (!found) return std::nullopt;
    FaceList out;
    for (const culling::FaceRow& row : *found) {
      const double x = row[0], y = row[1], fw = row[2], fh = row[3];
      // The negated comparison also drops a box whose width is NaN.
      if (!(fw > w * MIN_FACE_WIDTH)) continue;
      // Fractions free the boxes from the reduced size they were found at: x = 200 in an 800 pixel
      // wide image becomes 0.25, which holds for the full photo as well.
      out.push_back({numeric::round_to(x / w, 4), numeric::round_to(y / h, 4), numeric::round_to(fw / w, 4),
                     numeric::round_to(fh / h, 4)});
    }
    return out;
  } catch (...) {
    return FaceList{};
  }
}

// ----------------------------------------------------------------- framing

// Offset in -1..1 that puts a window of visible fraction v centred on c,
// kept inside the photo.
double to_off(double c, double v) {
  const double slack = 1.0 - v;
  // The whole side is visible, so there is nothing to shift, and dividing by the slack below would
  // fail.
  if (slack <= 1e-6) return 0.0;
  // With c = 0.7 and v = 0.5 the window starts at 0.45 of a possible 0.5, giving offset 0.8. With
  // c = 0.9 the start is held at 0.5, giving 1.
  const double left = std::min(std::max(c - v / 2.0, 0.0), slack);
  return left / slack * 2.0 - 1.0;
}

}  // namespace

// ------------------------------------------------------------------ public

QString _key(const QString& path) {
  struct stat st {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return path;
  long long sec = static_cast<long long>(st.st_mtim.tv_sec);
  // Nanoseconds count forward even before 1970: 1.5 seconds before it is stored as -2 s plus
  // 500000000 ns, and becomes -1 here.
  if (sec < 0 && st.st_mtim.tv_nsec > 0) ++sec;  // whole seconds toward zero
  return path + "|" + QString::number(sec);
}

FaceList faces(const QString& path) {
  if (path.isEmpty()) return {};
  // Taken before the photo is read: if the file changes during detection, the answer stays under
  // the old time and the new state is looked up afresh.
  const std::string key = _key(path).toStdString();
  {
    std::lock_guard<std::mutex> g(lock_);
    if (const FaceList* hit = _load_cache().find(key)) return *hit;
  }
  // Runs without lock_, so several threads can detect at once. Two that miss on the same photo
  // both detect it, and the later answer replaces the earlier.
  std::optional<FaceList> answer = detect(path);
  if (!answer) return {};
  {
    std::lock_guard<std::mutex> g(lock_);
    _load_cache().put(key, *answer);
    ++dirty_;
  }
  // lock_ must be free here, because flush takes it and a std::mutex cannot be locked twice by one
  // thread.
  if (dirty_.load() >= FLUSH_EVERY) flush();
  return *answer;
}

void flush() {
  std::lock_guard<std::mutex> g(lock_);
  if (!cache_ || dirty_.load() == 0) return;
  try {
    if (cache_->size() > TRIM_ABOVE) cache_->drop_oldest(cache_->size() - TRIM_TO);
    paths::atomic_write_text(cache_file(), render(*cache_));
    // Reached only when the write did not throw. The lock is held since rendering, so no answer
    // can slip in between and be counted as saved.
    dirty_ = 0;
  } catch (...) {
    // Kept in memory; the next trigger writes again.
  }
}

std::pair<double, double> smart_offset(const QString& path, double cell_w, double cell_h,
                                       double zoom, std::optional<double> gutter_x) {
  const FaceList fs = faces(path);
  if (fs.empty()) return {0.0, 0.0};
  std::pair<int, int> size;
  try {
    size = backends().size_of(path);
  } catch (...) {
    return {0.0, 0.0};
  }
  const double iw = size.first;
  const double ih = size.second;
  const double target = cell_w / std::max(cell_h, 1e-6);
  const double src = iw / std::max(ih, 1.0);
  // Fractions of the photo's width and height that the cell shows. One side is shown in full and
  // the other is cut: a 3:2 photo in a square cell has src 1.5 and target 1, so vw is 0.667 and vh
  // 1. Zoom 2 halves both.
  double vw = 1.0;
  double vh = 1.0;
  if (src > target)
    vw = target / src;
  else
    vh = src / target;
  vw /= std::max(zoom, 1.0);
  vh /= std::max(zoom, 1.0);

  // The largest face always counts, also when a hand-edited cache gives it
  // a negative area.
  double big = fs.front().w * fs.front().h;
  for (const Box& b : fs) big = std::max(big, b.w * b.h);
  FaceList main;
  // Faces much smaller than the largest are ignored: with a largest area of 0.04, those under
  // 0.0072 drop out. The equality test keeps the largest itself, which main.front() below relies
  // on.
  for (const Box& b : fs)
    if (b.w * b.h >= big * 0.18 || b.w * b.h == big) main.push_back(b);

  double x0 = main.front().x, y0 = main.front().y;
  double x1 = main.front().x + main.front().w, y1 = main.front().y + main.front().h;
  for (const Box& b : main) {
    x0 = std::min(x0, b.x);
    y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w);
    y1 = std::max(y1, b.y + b.h);
  }
  const double cx = (x0 + x1) / 2.0;
  // Lowers the window by a tenth of its height, so the faces sit above its middle, at about 40%
  // from the top, unless the photo's edge stops it.
  const double cy = (y0 + y1) / 2.0 + vh * 0.1;
  double ox = to_off(cx, vw);
  double oy = to_off(cy, vh);
  // A group this tall is aligned by its top instead, 5% of the window height below the window's
  // upper edge, so that heads are kept before chins.
  if (y1 - y0 > vh * 0.9) oy = to_off(y0 + vh / 2.0 - vh * 0.05, vh);

  // With almost the full width visible, shifting sideways cannot move a face off the spine.
  if (gutter_x && vw < 0.999) {
    double best = 0.0;
    double best_cost = 0.0;
    // Tries 41 offsets in steps of 0.05 and keeps the cheapest.
    for (int k = -20; k <= 20; ++k) {
      const double o = k / 20.0;
      // Reverses to_off. With vw = 0.6 and o = 0.5 the window starts at 0.3, and gutter_x = 0.5
      // puts the spine at 0.6 of the photo's width.
      const double left = (o + 1.0) * 0.5 * (1.0 - vw);
      const double g = left + *gutter_x * vw;
      const double band = vw * 0.035;
      double hit = 0.0;
      double cut = 0.0;
      for (const Box& b : main) {
        const double fx0 = b.x;
        const double fx1 = b.x + b.w;
        const double ov = std::max(std::min(fx1, g + band) - std::max(fx0, g - band), 0.0);
        // Measured against the face's own width, so a small face counts as much as a large one.
        hit += ov / std::max(b.w, 1e-6);
        const double vis = std::max(std::min(fx1, left + vw) - std::max(fx0, left), 0.0);
        cut += 1.0 - vis / std::max(b.w, 1e-6);
      }
      // Cutting a face off at the window's edge weighs more than touching the spine. The weak last
      // term draws the choice towards the centred offset when the faces fare equally well.
      const double cost = hit * 4.0 + cut * 6.0 + std::abs(o - ox) * 0.5;
      // The first step sets the starting cost; on a tie the leftmost offset stays.
      if (k == -20 || cost < best_cost) {
        best = o;
        best_cost = cost;
      }
    }
    ox = best;
  }
  return {numeric::round_to(ox, 3), numeric::round_to(oy, 3)};
}

double effective_dpi(const QString& path, double cell_w_cm, double cell_h_cm, double zoom) {
  std::pair<int, int> size;
  try {
    // A camera RAW counts with its real pixel size, not its preview's.
    std::optional<QSize> raw;
    if (paths::RAW_EXT().contains(paths::suffix_of(path))) raw = pixelgate::metadata(path).raw_size;
    size = raw ? std::make_pair(raw->width(), raw->height()) : backends().size_of(path);
  } catch (...) {
    return 0.0;
  }
  const double iw = size.first;
  const double ih = size.second;
  const double target = cell_w_cm / std::max(cell_h_cm, 1e-6);
  const double src = iw / std::max(ih, 1.0);
  // Width in pixels that the cell really shows. A 6000 x 4000 photo in a 10 x 10 cm cell uses 4000
  // pixels over 3.94 inches, about 1016 per inch.
  double used_w = src > target ? ih * target : iw;
  used_w /= std::max(zoom, 1.0);
  return used_w / std::max(cell_w_cm / 2.54, 1e-6);
}

int warm(const QStringList& paths, const std::function<void(int, int)>& progress,
         const std::function<bool()>& cancelled, int workers) {
  QStringList work;
  QSet<QString> seen;
  for (const QString& p : paths) {
    // Two workers given the same path could both miss the cache and detect it twice, so repeats go
    // before the total is counted.
    if (p.isEmpty() || seen.contains(p)) continue;
    seen.insert(p);
    work.append(p);
  }
  const int n = static_cast<int>(work.size());
  int done = 0;
  // The lists themselves are discarded; the work is done for what faces() leaves in the cache.
  // Returning false from the second function asks for a stop.
  parallel::map(
      n, {workers}, [&](int i) { faces(work[i]); },
      [&](int) {
        ++done;
        if (progress) progress(done, n);
        return !(cancelled && cancelled());
      });
  // Saves the remainder too small to trigger a write in faces(), also after a cancelled run.
  flush();
  return done;
}

namespace seams {

void set_loader(Loader fn) { backends().loader = std::move(fn); }
void set_detector(Detector fn) { backends().detector = std::move(fn); }
void set_size_of(SizeOf fn) { backends().size_of = std::move(fn); }
void restore_defaults() { backends() = Backends{}; }

void reset_cache(const QString& file) {
  std::lock_guard<std::mutex> g(lock_);
  cache_.reset();
  cache_file_ = file;
  dirty_ = 0;
}

int pending() { return dirty_.load(); }

std::size_t cache_size() {
  std::lock_guard<std::mutex> g(lock_);
  return cache_ ? cache_->size() : 0;
}

}  // namespace seams
}  // namespace faces
