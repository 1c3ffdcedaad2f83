#pragma once
// Pieces shared by the renderer's source files; not for other modules.
#include "render/render.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <condition_variable>
#include <mutex>

namespace render::detail {

// Font of a text item at `pixel_size` (em), from its file or the default font
// (also when the file cannot be used), weight set by _set_weight.
QFont font_for(const QString& font_file, int pixel_size, bool bold);

// Text colour: hex_rgb, else any name QColor knows, else white.
QColor text_colour(const QString& colour);

// Upright size of a photo without decoding it; (3, 2) when unreadable.
std::pair<int, int> photo_size(const QString& path);
// The photo shrunk so its longest side is at most max_side, as RGB888 or
// RGBA8888, in sRGB; a null image when it cannot be read. `shared` goes
// through the shared image cache (previews), otherwise the decode is
// private (export). With `icc` (private decodes only) the values come as
// the file stores them and *icc receives their profile, so that only the
// part drawn is converted (imaging::to_srgb).
QImage read_photo(const QString& path, std::optional<int> max_side, bool shared, QByteArray* icc = nullptr);
// Longest side to read of a sw × sh photo so that `box_w` of its pixels
// become `out_w` pixels; nothing for the whole photo.
std::optional<int> needed_side(int sw, int sh, double box_w, double out_w);

// A text item drawn into a layer of its own, to be laid over a W × H image
// at `at`; nothing for a hidden or empty item.
struct TextLayer {
  QImage layer;
  QPoint at;
  double opacity = 1.0;
};
std::optional<TextLayer> text_layer(const project::TextItem& t, int W, int H, bool preview);
void draw_layer(QImage& image, const TextLayer& l);

// Threads that prepare the frames of one spread.
constexpr std::size_t FRAME_THREADS = 4;
// Threads one page's JPEG encode is split over.
constexpr int ENCODE_THREADS = 4;
// Memory of released photos, frames and canvases an export keeps for the
// next spreads instead of asking the system for fresh pages.
constexpr std::size_t RECYCLED = std::size_t(128) << 20;

// What a spread rendering is for.
struct Purpose {
  bool print = false;                // final form: no placeholders
  bool shared_cache = true;          // read photos through the shared cache
  std::function<bool()> cancelled;   // polled between items; true stops
};

// The spread at exactly W × H as Format_RGB32; a null image when cancelled.
// Throws UserError when the image cannot be allocated.
QImage render_canvas(const project::Spread& s, int W, int H, bool draw_texts, const Purpose& why);

// The export's schedule: spreads are drawn and encoded on several threads at
// once, as many as `budget` bytes allow, and handed on in album order.
// Spreads enter in index order; one spread alone is always let in, so an
// album whose spreads each need more than the budget still exports.
class SpreadGate {
 public:
  explicit SpreadGate(std::size_t budget) : budget_(budget) {}
  SpreadGate(const SpreadGate&) = delete;
  SpreadGate& operator=(const SpreadGate&) = delete;

  // A spread's place in flight; leaving it (destruction) frees its bytes.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), index_(o.index_), cost_(o.cost_) {}
    Pass& operator=(Pass&& o) noexcept;
    ~Pass() { leave(); }
    void leave();
    // Keeps only `cost` of the bytes (at most those held) once drawn.
    void keep(std::size_t cost);
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class SpreadGate;
    Pass(SpreadGate* g, int index, std::size_t cost) : gate_(g), index_(index), cost_(cost) {}
    SpreadGate* gate_ = nullptr;
    int index_ = 0;
    std::size_t cost_ = 0;
  };

  // Waits until it is the k-th spread's turn (k counts from 0 in export
  // order) and `cost` bytes fit; an empty pass once aborted. `index` is
  // the spread's place in the project, for the trace.
  Pass enter(int k, int index, std::size_t cost);
  // Lets every waiting and later enter return an empty pass.
  void abort();

 private:
  std::size_t budget_;
  std::size_t used_ = 0;
  int in_flight_ = 0;
  int next_ = 0;
  bool aborted_ = false;
  std::mutex m_;
  std::condition_variable cv_;
};

// Bytes one spread holds at most while in flight at W × H: `drawing` while it
// is drawn (the canvas and the decodes of the frames prepared at once),
// `held` once drawn (the canvas, its pages and the encoded files).
struct SpreadCost {
  std::size_t drawing = 0, held = 0;
  std::size_t most() const { return std::max(drawing, held); }
};
SpreadCost spread_cost(const project::Spread& s, int W, int H, const QString& code, bool split);
// Bytes of spreads in flight the export allows.
std::size_t export_budget();
// Spreads drawn at once at most.
int spread_workers();
// Tells the test trace that spread `index` entered (true) or left the
// flight, and the bytes then in flight.
void trace_spread(int index, bool begun, std::size_t bytes);

}  // namespace render::detail
