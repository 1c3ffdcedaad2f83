// How the album export spreads its work over threads within a memory bound.
#include "render/internal.h"
#include "render/testing.h"

#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "support/numeric.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace render {
namespace {

// Spreads an export works on at once at most (the memory budget usually
// allows fewer at print size): more would mostly add photo decodes held at
// once, each up to a few hundred MB.
constexpr int MAX_THREADS = 8;
// Bytes of spreads in flight: about three 60 × 30 cm spreads at 300 dpi,
// which keeps the whole process under about 1.5 GB.
constexpr std::size_t BUDGET = std::size_t(1280) << 20;

std::atomic<std::size_t> budget_override{0};
std::mutex trace_mutex;
std::function<void(int, bool, std::size_t)> trace;

int threads() {
  const int hw = int(std::thread::hardware_concurrency());
  return std::clamp(hw, 1, MAX_THREADS);
}

}  // namespace

namespace detail {

SpreadGate::Pass& SpreadGate::Pass::operator=(Pass&& o) noexcept {
  if (this != &o) {
    leave();
    gate_ = std::exchange(o.gate_, nullptr);
    index_ = o.index_;
    cost_ = o.cost_;
  }
  return *this;
}

void SpreadGate::Pass::leave() {
  SpreadGate* g = std::exchange(gate_, nullptr);
  if (!g) return;
  {
    std::lock_guard lock(g->m_);
    g->used_ -= cost_;
    --g->in_flight_;
    trace_spread(index_, false, g->used_);  // under the lock, so the trace sees the gate's order
  }
  g->cv_.notify_all();
}

void SpreadGate::Pass::keep(std::size_t cost) {
  if (!gate_ || cost >= cost_) return;
  {
    std::lock_guard lock(gate_->m_);
    gate_->used_ -= cost_ - cost;
  }
  cost_ = cost;
  gate_->cv_.notify_all();
}

SpreadGate::Pass SpreadGate::enter(int k, int index, std::size_t cost) {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return aborted_ || (next_ == k && (in_flight_ == 0 || used_ + cost <= budget_)); });
  if (aborted_) return {};
  ++next_;
  used_ += cost;
  ++in_flight_;
  trace_spread(index, true, used_);
  lock.unlock();
  cv_.notify_all();
  return Pass(this, index, cost);
}

void SpreadGate::abort() {
  {
    std::lock_guard lock(m_);
    aborted_ = true;
  }
  cv_.notify_all();
}

SpreadCost spread_cost(const project::Spread& s, int W, int H, const QString& code, bool split) {
  const std::size_t canvas = std::size_t(W) * std::size_t(H) * 4;
  std::vector<std::size_t> frames;
  for (const project::Cell& c : s.cells) {
    if (c.photo.isEmpty()) continue;
    const Box b = cell_px(s, c, W, H);
    const double w = std::max(0.0, b.width()), h = std::max(0.0, b.height());
    if (w < 1 || h < 1) continue;
    const auto [sw, sh] = photo_size(c.photo);
    const Box full = crop_box(sw, sh, w, h, c.zoom, c.ox, c.oy);
    const std::optional<int> side = needed_side(sw, sh, full.width(), w);
    const QSize read = side ? imaging::fit_longest(QSize(sw, sh), *side) : QSize(sw, sh);
    const double shrunk = double(read.width()) * read.height() * 3, whole = double(sw) * sh * 3;
    // Reading: a streamed shrink holds only its result; otherwise the full
    // decode, the shrink's half-done copy (rows first) and the result.
    const double reading = !side || pixelgate::streams(c.photo) ? shrunk : whole + double(read.height()) * sw * 3 + shrunk;
    // Then the read photo and its frame, then the frame (and its mirror)
    // with its mask and masked copy.
    const double framed = w * h * 3;
    const bool masked = !c.mask.isEmpty() || s.feather > 0 || s.radius > 0;
    const double finishing = framed * (c.flip ? 2 : 1) + (masked ? w * h * 5 : 0);
    frames.push_back(std::size_t(std::max({reading, shrunk + framed, finishing})));
  }
  // FRAME_THREADS frames are prepared at once.
  std::sort(frames.begin(), frames.end(), std::greater<>());
  std::size_t decoding = 0;
  for (std::size_t i = 0; i < std::min(frames.size(), FRAME_THREADS); ++i) decoding += frames[i];
  // JPEG encodes straight from the canvas; the others convert or copy pages.
  std::size_t pages = code == "jpg" ? 0 : (code == "pdf" ? (split ? canvas : 0) : canvas);
  if (code == "tif" && split) pages += canvas;
  const std::size_t files = code == "jpg" ? canvas / 4 : code == "pdf" ? 0 : canvas;
  return {canvas + decoding, canvas + pages + files};
}

std::size_t export_budget() {
  const std::size_t b = budget_override.load();
  return b ? b : BUDGET;
}

int spread_workers() { return threads(); }

void trace_spread(int index, bool begun, std::size_t bytes) {
  std::function<void(int, bool, std::size_t)> t;
  {
    std::lock_guard lock(trace_mutex);
    t = trace;
  }
  if (t) t(index, begun, bytes);
}

}  // namespace detail

namespace test_hooks {

void set_memory_budget(std::size_t bytes) { budget_override = bytes; }

void set_spread_trace(std::function<void(int, bool, std::size_t)> t) {
  std::lock_guard lock(trace_mutex);
  trace = std::move(t);
}

Cost spread_cost(const project::Project& prj, const project::Spread& s, int dpi, const QString& code, bool split) {
  auto px = [dpi](double cm) { return std::max(1, static_cast<int>(numeric::round_int(cm / 2.54 * dpi))); };
  const detail::SpreadCost c = detail::spread_cost(s, px(prj.width_cm), px(prj.height_cm), code, split);
  return {c.most(), std::min(c.most(), c.held)};
}

int export_threads() { return detail::spread_workers(); }

std::size_t export_recycling() { return detail::RECYCLED; }

}  // namespace test_hooks
}  // namespace render
