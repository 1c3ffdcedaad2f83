#include "slideshow/encoder.h"
#include "slideshow/slideshow.h"
#include "slideshow/staged.h"

#include "imaging/arrays.h"
#include "imaging/resample.h"
#include "support/parallel.h"
#include "support/usererror.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace slideshow {
namespace {

// Frames are made on this many threads, at most FRAMES_AHEAD of them ahead
// of the one being written.
constexpr int FRAME_WORKERS = 3;
constexpr int FRAMES_AHEAD = 8;
constexpr int FRAME_NICER = 5;

struct Plan {
  QStringList photos;  // the files that exist
  int W = 0, H = 0, fps = 0;
  int n_hold = 0, n_tr = 0, n_end = 0, total = 0;
};

Plan plan_of(const SlideSpec& spec) {
  Plan p;
  for (const QString& photo : spec.photos)
    if (QFileInfo::exists(photo)) p.photos << photo;
  if (p.photos.isEmpty()) throw UserError(QStringLiteral("Chưa chọn ảnh"));
  if (spec.width < 1 || spec.height < 1 || spec.fps < 1)
    throw UserError(QStringLiteral("Kích thước khung hình hoặc số khung mỗi giây của video không hợp lệ."));
  p.W = spec.width;
  p.H = spec.height;
  p.fps = spec.fps;
  p.n_hold = int(spec.per_photo * spec.fps);
  p.n_tr = int(spec.trans_dur * spec.fps);
  p.n_end = int(1.2 * spec.fps);
  p.total = int(p.photos.size()) * p.n_hold + p.n_end;
  return p;
}

// The title layer as H x W x 4 floats (0..255), or empty.
cv::Mat title_floats(const SlideSpec& spec, int W, int H) {
  if (spec.title.isEmpty() && spec.subtitle.isEmpty()) return cv::Mat();
  const QImage layer =
      _text_layer(W, H, spec.title, spec.subtitle, spec.title_style, spec.title_color).convertToFormat(QImage::Format_RGBA8888);
  const cv::Mat view(H, W, CV_8UC4, const_cast<uchar*>(layer.constBits()), size_t(layer.bytesPerLine()));
  cv::Mat f;
  view.convertTo(f, CV_32FC4);
  return f;
}

// frame × (1 − a) + colour × a in single precision, the fraction dropped;
// pixels with no alpha stay as they are.
void lay_title(cv::Mat& frame, const cv::Mat& layer) {
  for (int y = 0; y < frame.rows; ++y) {
    uchar* px = frame.ptr<uchar>(y);
    const float* l = layer.ptr<float>(y);
    for (int x = 0; x < frame.cols; ++x, px += 3, l += 4) {
      if (l[3] == 0.0f) continue;
      const float a = l[3] / 255.0f, keep = 1.0f - a;
      for (int c = 0; c < 3; ++c) px[c] = imaging::u8_truncated(float(px[c]) * keep + l[c] * a);
    }
  }
}

QString kind_of(const SlideSpec& spec, const QStringList& kinds, int i) {
  return spec.transition == QLatin1String("mix") ? kinds[i % kinds.size()] : spec.transition;
}

// The photos' bases, prepared in order on a thread of their own ahead of the
// frames that need them, then the closing card. Photo j's base is prepared
// once every frame of photo j - 2 is made and that base is let go, so at most
// two bases are held. Every wait ends on stop().
class Bases {
 public:
  using Image = std::shared_ptr<const cv::Mat>;
  struct Photo {
    Image base;
    Image first;  // the photo's first frame, which a transition blends in
  };
  struct Card {
    Image card, last;  // the closing card and the last photo's final pose
  };

  Bases(const SlideSpec& spec, const Plan& p) : spec_(spec), p_(p), slots_(p.photos.size()) {
    thread_ = std::jthread([this] { run(); });
  }
  ~Bases() { stop(); }

  void stop() {
    {
      std::lock_guard g(m_);
      stop_ = true;
    }
    cv_.notify_all();
  }

  // Photo j, or nothing once stopped; a failed preparation is rethrown.
  std::optional<Photo> photo(int j) {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return stop_ || slots_[size_t(j)].ready || failure_; });
    const Slot& s = slots_[size_t(j)];
    if (s.ready && !stop_) return Photo{s.base, s.first};
    if (failure_ && !stop_) std::rethrow_exception(failure_);
    return std::nullopt;
  }

  std::optional<Card> card() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return stop_ || card_ready_ || failure_; });
    if (card_ready_ && !stop_) return card_;
    if (failure_ && !stop_) std::rethrow_exception(failure_);
    return std::nullopt;
  }

  // One frame of photo i is finished (made or failed).
  void made(int i) noexcept {
    {
      std::lock_guard g(m_);
      ++slots_[size_t(i)].made;
    }
    cv_.notify_all();
  }

 private:
  struct Slot {
    Image base, first;
    bool ready = false;
    int made = 0;
  };

  void run() noexcept {
    try {
      const int W = p_.W, H = p_.H, N = int(slots_.size());
      for (int j = 0; j < N; ++j) {
        {
          std::unique_lock g(m_);
          cv_.wait(g, [&] { return stop_ || j < 2 || slots_[size_t(j - 2)].made >= p_.n_hold; });
          if (stop_) return;
          if (j >= 2) slots_[size_t(j - 2)].base = slots_[size_t(j - 2)].first = nullptr;
        }
        auto base = std::make_shared<const cv::Mat>(_look_base(p_.photos[j], W, H, spec_));
        Image first;
        if (j > 0 && p_.n_tr > 0 && p_.n_hold > 0)
          first = std::make_shared<const cv::Mat>(_kb(*base, W, H, 0, j, spec_.ken_burns));
        {
          std::lock_guard g(m_);
          Slot& s = slots_[size_t(j)];
          s.base = std::move(base);
          s.first = std::move(first);
          s.ready = true;
        }
        cv_.notify_all();
      }
      Image last;
      {
        std::lock_guard g(m_);
        if (stop_) return;
        last = slots_.back().base;  // photo N - 1's base is never let go
      }
      Card c{std::make_shared<const cv::Mat>(_closing_card(W, H, spec_.end_text)),
             std::make_shared<const cv::Mat>(_kb(*last, W, H, 0.85, N - 1, spec_.ken_burns))};
      {
        std::lock_guard g(m_);
        card_ = std::move(c);
        card_ready_ = true;
      }
    } catch (...) {
      std::lock_guard g(m_);
      failure_ = std::current_exception();
    }
    cv_.notify_all();
  }

  const SlideSpec& spec_;
  const Plan& p_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Slot> slots_;
  Card card_;
  bool card_ready_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: joined before the rest goes
};

// Makes every frame of the video and hands it to `sink` in order, on the
// calling thread with `progress` and `cancel`; the frames themselves are
// made on worker threads, a few ahead. Returns whether photos were skipped
// after a cancel.
bool produce(const SlideSpec& spec, const Plan& p, const FrameSink& sink, const Progress& progress,
             const Cancel& cancel) {
  const int W = p.W, H = p.H, N = int(p.photos.size());
  bool cancelled = false;
  // Photos without frames of their own: asked for each, prepared all the same.
  if (p.n_hold == 0)
    for (int i = 0; i < N && !cancelled; ++i) cancelled = cancel && cancel();
  // The first photos are prepared while the title is drawn.
  std::optional<Bases> prepared;
  if (!cancelled) prepared.emplace(spec, p);
  const cv::Mat layer = title_floats(spec, W, H);
  int done = 0;
  auto emit_frame = [&](const cv::Mat& frame) {
    sink(frame);
    ++done;
    if (progress && done % 5 == 0) progress(done, p.total);
  };

  QStringList kinds;
  for (const auto& entry : TRANSITIONS()) kinds << entry.first;
  kinds.removeLast();

  if (prepared) {
    Bases& bases = *prepared;
    const int photo_frames = N * p.n_hold;
    auto make = [&](int k) -> cv::Mat {
      // The workers keep the cores busy; each frame is made on one.
      const imaging::OneThread one;
      try {
        if (k >= photo_frames) {
          const auto c = bases.card();
          if (!c) return {};
          const double q = std::min(1.0, (k - photo_frames) / (0.5 * p.fps));
          return _blend(*c->last, *c->card, q, QStringLiteral("fade"), W);
        }
        const int i = k / p.n_hold, f = k % p.n_hold;
        struct Made {
          Bases& b;
          int i;
          ~Made() { b.made(i); }
        } made{bases, i};
        const auto own = bases.photo(i);
        if (!own) return {};
        const double t = double(f) / std::max(1, p.n_hold - 1);
        cv::Mat frame = _kb(*own->base, W, H, 0.85 * t, i, spec.ken_burns);
        if (i + 1 < N && f >= p.n_hold - p.n_tr) {
          const auto next = bases.photo(i + 1);
          if (!next) return {};
          const double pr = double(f - (p.n_hold - p.n_tr)) / std::max(1, p.n_tr);
          frame = _blend(frame, *next->first, pr, kind_of(spec, kinds, i), W);
        }
        if (i == 0 && !layer.empty()) lay_title(frame, layer);
        return frame;
      } catch (...) {
        bases.stop();
        throw;
      }
    };
    auto take = [&](int k, cv::Mat frame) -> bool {
      try {
        // Asked before each photo's first frame: nothing of a photo after a
        // cancel reaches the sink.
        if (k < photo_frames && k % p.n_hold == 0 && cancel && cancel()) cancelled = true;
        if (cancelled || frame.empty()) {
          bases.stop();
          return false;
        }
        emit_frame(frame);
        return true;
      } catch (...) {
        bases.stop();
        throw;
      }
    };
    const int workers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, FRAME_WORKERS);
    parallel::Options opts{workers, parallel::Order::Index, {}, FRAMES_AHEAD};
    // Frames are made ahead: ffmpeg, which they feed, comes first for the cores.
    opts.nicer = FRAME_NICER;
    parallel::map(photo_frames + p.n_end, opts, make, take);
    if (!cancelled) {
      if (done != p.total)
        throw UserError(QStringLiteral("Không dựng được video: thiếu khung hình (dựng được %1 trên %2).")
                            .arg(done)
                            .arg(p.total));
      return false;
    }
    prepared.reset();
  }

  // After a cancel: the closing card from the last photo of the list.
  const cv::Mat card = _closing_card(W, H, spec.end_text);
  const cv::Mat last = _kb(_look_base(p.photos.back(), W, H, spec), W, H, 0.85, N - 1, spec.ken_burns);
  for (int f = 0; f < p.n_end; ++f)
    emit_frame(_blend(last, card, std::min(1.0, f / (0.5 * p.fps)), QStringLiteral("fade"), W));
  return true;
}

}  // namespace

bool render_frames(const SlideSpec& spec, const FrameSink& sink, const Progress& progress, const Cancel& cancel) {
  const Plan p = plan_of(spec);
  const bool cancelled = produce(spec, p, sink, progress, cancel);
  if (progress) progress(p.total, p.total);
  return cancelled;
}

RenderResult render(const SlideSpec& spec, const QString& out_path, const Progress& progress, const Cancel& cancel) {
  const Plan p = plan_of(spec);
  const QString out = _mp4_path(out_path);
  // Written beside `out` and moved there once finished (a cancel finishes
  // it too, with the closing card): a failure leaves nothing new and the
  // file of that name as it was.
  detail::Staged file(out);
  const auto encoder = detail::open_encoder(spec, p.total, file.path());
  bool cancelled = false;
  try {
    cancelled = produce(spec, p, [&](const cv::Mat& frame) { encoder->write(frame); }, progress, cancel);
  } catch (...) {
    encoder->abort();
    throw;
  }
  encoder->finish();
  file.land();
  if (progress) progress(p.total, p.total);
  return {out, cancelled};
}

}  // namespace slideshow
