#include "slideshow/encoder.h"
#include "slideshow/slideshow.h"

#include "imaging/arrays.h"
#include "support/usererror.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace slideshow {
namespace {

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

// Makes every frame of the video in order and hands it to `sink`. Returns
// whether photos were skipped after a cancel.
bool produce(const SlideSpec& spec, const Plan& p, const FrameSink& sink, const Progress& progress,
             const Cancel& cancel) {
  const int W = p.W, H = p.H;
  const cv::Mat layer = title_floats(spec, W, H);
  int done = 0;
  auto emit_frame = [&](cv::Mat frame, bool show_text) {
    if (show_text && !layer.empty()) lay_title(frame, layer);
    sink(frame);
    ++done;
    if (progress && done % 5 == 0) progress(done, p.total);
  };

  QStringList kinds;
  for (const auto& entry : TRANSITIONS()) kinds << entry.first;
  kinds.removeLast();

  const int N = int(p.photos.size());
  bool cancelled = false;
  cv::Mat next;
  for (int i = 0; i < N; ++i) {
    if (cancel && cancel()) {
      cancelled = true;
      break;
    }
    const cv::Mat base = next.empty() ? _look_base(p.photos[i], W, H, spec) : next;
    next = i + 1 < N ? _look_base(p.photos[i + 1], W, H, spec) : cv::Mat();
    const QString kind = spec.transition == QLatin1String("mix") ? kinds[i % kinds.size()] : spec.transition;
    cv::Mat incoming;  // the next photo's first frame, made once
    for (int f = 0; f < p.n_hold; ++f) {
      const double t = double(f) / std::max(1, p.n_hold - 1);
      cv::Mat frame = _kb(base, W, H, 0.85 * t, i, spec.ken_burns);
      if (!next.empty() && f >= p.n_hold - p.n_tr) {
        const double pr = double(f - (p.n_hold - p.n_tr)) / std::max(1, p.n_tr);
        if (incoming.empty()) incoming = _kb(next, W, H, 0, i + 1, spec.ken_burns);
        frame = _blend(frame, incoming, pr, kind, W);
      }
      emit_frame(std::move(frame), i == 0);
    }
  }

  const cv::Mat card = _closing_card(W, H, spec.end_text);
  const cv::Mat last = _kb(_look_base(p.photos.back(), W, H, spec), W, H, 0.85, N - 1, spec.ken_burns);
  for (int f = 0; f < p.n_end; ++f)
    emit_frame(_blend(last, card, std::min(1.0, f / (0.5 * p.fps)), QStringLiteral("fade"), W), false);
  return cancelled;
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
  const auto encoder = detail::open_encoder(spec, p.total, out);
  bool cancelled = false;
  try {
    cancelled = produce(spec, p, [&](const cv::Mat& frame) { encoder->write(frame); }, progress, cancel);
  } catch (...) {
    encoder->abort();
    throw;
  }
  encoder->finish();
  if (progress) progress(p.total, p.total);
  return {out, cancelled};
}

}  // namespace slideshow
