// Drawing a whole spread: background, decoration layers, framed photos, texts.
#include "render/internal.h"

#include "support/jsonio.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/usererror.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

namespace render {
namespace {

// Threads that prepare the frames of one spread.
constexpr size_t FRAME_THREADS = 2;

int cv_type(const QImage& im) { return im.format() == QImage::Format_RGBA8888 ? CV_8UC4 : CV_8UC3; }

// The part `box` (source pixels, fractional) of an RGB888/RGBA8888 image,
// resampled to exactly w × h.
QImage warp_box(const QImage& src, Box box, int w, int h) {
  const int type = cv_type(src);
  const cv::Mat in(src.height(), src.width(), type, const_cast<uchar*>(src.constBits()),
                   static_cast<size_t>(src.bytesPerLine()));
  cv::Mat work = in;
  const double sx = box.width() / w, sy = box.height() / h;
  if (sx > 1.5 || sy > 1.5) {
    // Much larger than the frame: average the covered part down first so
    // the final resampling does not alias.
    const int x0 = std::clamp(int(std::floor(box.x0)), 0, src.width() - 1);
    const int y0 = std::clamp(int(std::floor(box.y0)), 0, src.height() - 1);
    const int x1 = std::clamp(int(std::ceil(box.x1)), x0 + 1, src.width());
    const int y1 = std::clamp(int(std::ceil(box.y1)), y0 + 1, src.height());
    const int tw = std::max(1, int(std::lround((x1 - x0) / sx))), th = std::max(1, int(std::lround((y1 - y0) / sy)));
    cv::resize(in(cv::Rect(x0, y0, x1 - x0, y1 - y0)), work, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
    const double fx = double(tw) / (x1 - x0), fy = double(th) / (y1 - y0);
    box = Box{(box.x0 - x0) * fx, (box.y0 - y0) * fy, (box.x1 - x0) * fx, (box.y1 - y0) * fy};
  }
  const double a = box.width() / w, d = box.height() / h;
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a, 0, box.x0 + 0.5 * a - 0.5, 0, d, box.y0 + 0.5 * d - 0.5);
  QImage out(w, h, src.format());
  cv::Mat o(h, w, type, out.bits(), static_cast<size_t>(out.bytesPerLine()));
  cv::warpAffine(work, o, M, o.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return out;
}

// Longest side to read so that `box_w` source pixels become `out_w` pixels.
std::optional<int> needed_side(int sw, int sh, double box_w, double out_w) {
  const int longest = std::max(sw, sh);
  if (!(box_w > 0)) return std::nullopt;
  const int need = static_cast<int>(std::ceil(longest * out_w / box_w));
  if (need >= longest) return std::nullopt;
  return std::max(1, need);
}

// A photo cover-cropped into a w × h frame; null when it cannot be read.
QImage framed_photo(const QString& path, int w, int h, double zoom, double ox, double oy, bool shared) {
  const auto [sw, sh] = detail::photo_size(path);
  const Box full = crop_box(sw, sh, w, h, zoom, ox, oy);
  QImage img = detail::read_photo(path, needed_side(sw, sh, full.width(), w), shared);
  if (img.isNull()) return {};
  return warp_box(img, crop_box(img.width(), img.height(), w, h, zoom, ox, oy), w, h);
}

// An image stretched into a w × h box; null when it cannot be read.
QImage stretched_image(const QString& path, int w, int h, bool shared) {
  const auto [sw, sh] = detail::photo_size(path);
  const bool wide = double(w) / sw >= double(h) / sh;
  QImage img = detail::read_photo(path, wide ? needed_side(sw, sh, sw, w) : needed_side(sw, sh, sh, h), shared);
  if (img.isNull()) return {};
  return warp_box(img, Box{0, 0, double(img.width()), double(img.height())}, w, h);
}

// Multiplies the image's alpha by an 8-bit mask of the same size.
QImage masked(const QImage& img, const QImage& mask) {
  QImage out = img.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < out.height(); ++y) {
    uchar* px = out.scanLine(y);
    const uchar* m = mask.constScanLine(y);
    for (int x = 0; x < out.width(); ++x) px[4 * x + 3] = static_cast<uchar>((px[4 * x + 3] * m[x] + 127) / 255);
  }
  return out;
}

long long px(double v) { return numeric::round_int(v); }

// One frame ready to draw: the photo cropped, mirrored and masked; a null
// image for an empty frame or a photo that cannot be read.
struct FramedCell {
  QRect rect;
  QImage img;
  bool empty = false;
};

FramedCell frame_cell(const project::Spread& s, const project::Cell& c, const QRect& r, bool shared) {
  FramedCell f{r, {}, c.photo.isEmpty()};
  if (f.empty) return f;
  const int w = r.width(), h = r.height();
  QImage img = framed_photo(c.photo, w, h, c.zoom, c.ox, c.oy, shared);
  if (img.isNull()) return f;
  if (c.flip) img = img.mirrored(true, false);
  // A shape replaces the frame's soft edge and rounding; the mask is never mirrored.
  const std::optional<QImage> m = c.mask.isEmpty() ? _mask(w, h, s.feather, s.radius) : shape_mask(c.mask, w, h);
  if (m) img = masked(img, *m);
  f.img = std::move(img);
  return f;
}

// Hands every frame of the spread to `draw` in cell order. Decoding
// dominates, so frames are prepared on a few threads while the calling thread
// draws them as they become ready; each is released once drawn, so only a few
// frames are held at a time.
void draw_frames(const project::Spread& s, int W, int H, const detail::Purpose& why,
                 const std::function<void(const FramedCell&)>& draw) {
  std::vector<std::pair<const project::Cell*, QRect>> todo;
  for (const project::Cell& c : s.cells) {
    const Box b = cell_px(s, c, W, H);
    const int w = int(b.width()), h = int(b.height());
    if (w >= 1 && h >= 1) todo.push_back({&c, QRect(int(b.x0), int(b.y0), w, h)});
  }
  const size_t busy = size_t(std::count_if(todo.begin(), todo.end(),
                                           [](const auto& t) { return !t.first->photo.isEmpty(); }));
  if (busy <= 1) {
    for (const auto& [cell, rect] : todo) draw(frame_cell(s, *cell, rect, why.shared_cache));
    return;
  }
  parallel::map(
      int(todo.size()), {int(std::min(busy, FRAME_THREADS))},
      [&](int i) { return frame_cell(s, *todo[size_t(i)].first, todo[size_t(i)].second, why.shared_cache); },
      [&](int, const FramedCell& f) { draw(f); });
}

}  // namespace

namespace detail {

QImage render_canvas(const project::Spread& s, int W, int H, bool draw_texts, const Purpose& why) {
  auto stop = [&] { return why.cancelled && why.cancelled(); };
  QImage canvas(W, H, QImage::Format_RGB32);
  if (canvas.isNull())
    throw UserError(QString("Không đủ bộ nhớ để dựng tờ %1×%2 px; hãy chọn DPI thấp hơn.").arg(W).arg(H));
  canvas.fill(text_colour(s.bg));
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!s.bg_photo.isEmpty()) {
      QImage bg = framed_photo(s.bg_photo, W, H, 1.0, 0.0, 0.0, why.shared_cache);
      if (!bg.isNull()) p.drawImage(0, 0, bg);
    }
    for (const jsonio::Json& l : s.layers) {
      if (stop()) return {};
      if (!l.is_object()) continue;
      using jsonio::get_num, jsonio::get_str;
      const double x = get_num(l, "x", 0), y = get_num(l, "y", 0), w = get_num(l, "w", 1), h = get_num(l, "h", 1);
      const QRect r(QPoint(int(px(x * W)), int(px(y * H))), QPoint(int(px((x + w) * W)) - 1, int(px((y + h) * H)) - 1));
      if (r.width() < 1 || r.height() < 1) continue;
      p.setOpacity(std::clamp(get_num(l, "opacity", 1.0), 0.0, 1.0));
      const QString src = get_str(l, "src");
      if (!src.isEmpty()) {
        QImage img = stretched_image(src, r.width(), r.height(), why.shared_cache);
        if (!img.isNull()) p.drawImage(r.topLeft(), img);
      } else if (!get_str(l, "color").isEmpty()) {
        p.fillRect(r, text_colour(get_str(l, "color")));
      }
      p.setOpacity(1.0);
    }
    if (stop()) return {};
    draw_frames(s, W, H, why, [&](const FramedCell& f) {
      if (!f.img.isNull()) p.drawImage(f.rect.topLeft(), f.img);
      else if (!why.print) p.fillRect(f.rect, f.empty ? QColor(0, 0, 0, 40) : QColor("#55302f"));
    });
    if (stop()) return {};
  }
  if (draw_texts)
    for (const project::TextItem& t : s.texts) {
      if (stop()) return {};
      draw_text(canvas, t, !why.print);
    }
  return canvas;
}

}  // namespace detail

QImage render_spread(const project::Project& prj, const project::Spread& spread, int width, bool draw_texts) {
  const int W = std::max(1, width);
  const int H = static_cast<int>(std::max<long long>(1, numeric::round_int(W / prj.aspect())));
  // Converted from an lvalue: Qt 6.4 converts a temporary in place and keeps
  // the paint engine made for the old buffer, so a caller's painter would
  // then draw into freed memory.
  const QImage canvas = detail::render_canvas(spread, W, H, draw_texts, detail::Purpose{});
  return canvas.convertToFormat(QImage::Format_RGB888);
}

}  // namespace render
