// Drawing a whole spread: background, decoration layers, framed photos, texts.
#include "render/internal.h"

#include "imaging/bigimage.h"
#include "imaging/compose.h"
#include "imaging/icc.h"
#include "support/jsonio.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/usererror.h"

#include <QPainter>


#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

namespace render {
namespace {

QRectF rect_of(const Box& b) { return QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)); }

// A photo cover-cropped into a w × h frame, in sRGB; null when it cannot be
// read. A private decode is converted from its profile once cropped: the
// part drawn is often far smaller than the photo read.
QImage framed_photo(const QString& path, int w, int h, double zoom, double ox, double oy, bool shared) {
  const auto [sw, sh] = detail::photo_size(path);
  const Box full = crop_box(sw, sh, w, h, zoom, ox, oy);
  QByteArray icc;
  QImage img = detail::read_photo(path, detail::needed_side(sw, sh, full.width(), w), shared, shared ? nullptr : &icc);
  if (img.isNull()) return {};
  img = imaging::warp_box(img, rect_of(crop_box(img.width(), img.height(), w, h, zoom, ox, oy)), w, h);
  return imaging::to_srgb(std::move(img), icc);
}

// An image stretched into a w × h box, in sRGB; null when it cannot be read.
QImage stretched_image(const QString& path, int w, int h, bool shared) {
  const auto [sw, sh] = detail::photo_size(path);
  const bool wide = double(w) / sw >= double(h) / sh;
  QByteArray icc;
  QImage img = detail::read_photo(path, wide ? detail::needed_side(sw, sh, sw, w) : detail::needed_side(sw, sh, sh, h),
                                  shared, shared ? nullptr : &icc);
  if (img.isNull()) return {};
  return imaging::to_srgb(imaging::warp_box(img, QRectF(0, 0, img.width(), img.height()), w, h), icc);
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
  if (m) img = imaging::mask_alpha(img, *m);
  f.img = std::move(img);
  return f;
}

// Hands every frame of the spread to `draw` in cell order and returns the
// layers of `texts`, in order. Decoding dominates, so frames (and then the
// text layers, which do not depend on what lies under them) are prepared on
// a few threads while the calling thread draws the frames as they become
// ready; each is released once drawn, so only a few frames are held at a time.
std::vector<std::optional<detail::TextLayer>> draw_frames(const project::Spread& s, int W, int H,
                                                          const detail::Purpose& why,
                                                          const std::vector<const project::TextItem*>& texts,
                                                          const std::function<void(const FramedCell&)>& draw) {
  std::vector<std::pair<const project::Cell*, QRect>> todo;
  for (const project::Cell& c : s.cells) {
    const Box b = cell_px(s, c, W, H);
    const int w = int(b.width()), h = int(b.height());
    if (w >= 1 && h >= 1) todo.push_back({&c, QRect(int(b.x0), int(b.y0), w, h)});
  }
  std::vector<std::optional<detail::TextLayer>> layers(texts.size());
  const size_t busy = size_t(std::count_if(todo.begin(), todo.end(),
                                           [](const auto& t) { return !t.first->photo.isEmpty(); }));
  if (busy <= 1) {
    for (const auto& [cell, rect] : todo) draw(frame_cell(s, *cell, rect, why.shared_cache));
    for (size_t i = 0; i < texts.size(); ++i) layers[i] = detail::text_layer(*texts[i], W, H, !why.print);
    return layers;
  }
  struct Prepared {
    FramedCell frame;
    std::optional<detail::TextLayer> text;
  };
  const int cells = int(todo.size());
  parallel::map(
      cells + int(texts.size()), {int(std::min(busy, detail::FRAME_THREADS))},
      [&](int i) {
        if (i < cells) return Prepared{frame_cell(s, *todo[size_t(i)].first, todo[size_t(i)].second, why.shared_cache), {}};
        return Prepared{{}, detail::text_layer(*texts[size_t(i - cells)], W, H, !why.print)};
      },
      [&](int i, Prepared&& p) {
        if (i < cells) draw(p.frame);
        else layers[size_t(i - cells)] = std::move(p.text);
      });
  return layers;
}

}  // namespace

namespace detail {

QImage render_canvas(const project::Spread& s, int W, int H, bool draw_texts, const Purpose& why) {
  auto stop = [&] { return why.cancelled && why.cancelled(); };
  QImage canvas = imaging::new_image(W, H, QImage::Format_RGB32);
  if (canvas.isNull())
    throw UserError(QString("Không đủ bộ nhớ để dựng tờ %1×%2 px; hãy chọn DPI thấp hơn.").arg(W).arg(H));
  canvas.fill(text_colour(s.bg));
  std::vector<std::optional<TextLayer>> layers;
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
    std::vector<const project::TextItem*> texts;
    if (draw_texts)
      for (const project::TextItem& t : s.texts) texts.push_back(&t);
    layers = draw_frames(s, W, H, why, texts, [&](const FramedCell& f) {
      if (!f.img.isNull()) p.drawImage(f.rect.topLeft(), f.img);
      else if (!why.print) p.fillRect(f.rect, f.empty ? QColor(0, 0, 0, 40) : QColor("#55302f"));
    });
    if (stop()) return {};
  }
  // Texts over everything, in their order.
  for (const std::optional<TextLayer>& l : layers) {
    if (stop()) return {};
    if (l) draw_layer(canvas, *l);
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
