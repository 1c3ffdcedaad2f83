// Frame geometry: cell boxes, crop boxes and frame masks.
#include "render/internal.h"

#include "imaging/bigimage.h"
#include "imaging/resample.h"
#include "support/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace render {

// Takes the largest box of the frame's proportions, shrinks it by the zoom, then slides it within
// the spare space. A 6000×4000 photo in a square frame at zoom 1 gives a 4000×4000 box: x0 is 1000
// at ox 0, 0 at ox -1 and 2000 at ox 1, so the box stays inside the source.
Box crop_box(double src_w, double src_h, double frame_w, double frame_h, double zoom, double ox, double oy) {
  const double fa = (frame_w > 0 && frame_h > 0) ? frame_w / frame_h : 1.0;
  double bw = src_w, bh = src_h;
  if (src_h > 0 && src_w / src_h > fa)
    bw = src_h * fa;
  else
    bh = fa > 0 ? src_w / fa : src_h;
  // A zoom below 1 would make the box larger than the photo, so it counts as 1, as does NaN or
  // infinity.
  const double z = std::isfinite(zoom) ? std::max(zoom, 1.0) : 1.0;
  bw /= z;
  bh /= z;
  auto clamp1 = [](double v) { return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0; };
  const double x0 = (src_w - bw) / 2 * (1 + clamp1(ox));
  const double y0 = (src_h - bh) / 2 * (1 + clamp1(oy));
  return Box{x0, y0, x0 + bw, y0 + bh};
}

Box cell_px(const project::Spread& s, const project::Cell& c, int W, int H) {
  // Tolerance for fractions such as c.x + c.w = 0.9999999, which still count as lying on the
  // margin and get no gap inset.
  constexpr double EDGE = 1e-6;
  const double unit = std::min(W, H);
  const double m = std::max(0.0, s.margin) * unit, g = std::max(0.0, s.gap) * unit;
  const double iw = W - 2 * m, ih = H - 2 * m;
  double x0 = m + c.x * iw, x1 = m + (c.x + c.w) * iw;
  double y0 = m + c.y * ih, y1 = m + (c.y + c.h) * ih;
  if (c.x > EDGE) x0 += g / 2;
  if (c.x + c.w < 1 - EDGE) x1 -= g / 2;
  if (c.y > EDGE) y0 += g / 2;
  if (c.y + c.h < 1 - EDGE) y1 -= g / 2;
  auto r = [](double v) { return static_cast<double>(numeric::round_int(v)); };
  Box b{r(x0), r(y0), r(x1), r(y1)};
  // A gap wider than the cell makes the edges cross; the box then collapses to zero size, which
  // draw_frames skips.
  b.x1 = std::max(b.x1, b.x0);
  b.y1 = std::max(b.y1, b.y0);
  return b;
}

std::optional<QImage> _mask(int w, int h, double feather, double radius) {
  if (w < 1 || h < 1) return std::nullopt;
  feather = std::isfinite(feather) ? std::clamp(feather, 0.0, 1.0) : 0.0;
  radius = std::isfinite(radius) ? std::clamp(radius, 0.0, 1.0) : 0.0;
  if (feather <= 0 && radius <= 0) return std::nullopt;
  const double shorter = std::min(w, h);
  // With radius at most 1, r never exceeds half of either side, so the corner arcs cannot overlap.
  const double r = radius * shorter / 2, f = feather * shorter / 4;
  const double hw = w / 2.0, hh = h / 2.0;
  QImage m = imaging::new_image(w, h, QImage::Format_Grayscale8);
  // Returning nothing here would mean "no mask needed", and the frame would be drawn with hard,
  // square edges.
  if (m.isNull()) throw std::bad_alloc();
  // A value depends on |i + 0.5 - hw| and |j + 0.5 - hh| only, which mirrored
  // pixels share exactly: one quadrant is worked out, the rest copied.
  const int half_w = (w + 1) / 2, half_h = (h + 1) / 2;
  std::vector<double> qxs(static_cast<size_t>(half_w));
  for (int i = 0; i < half_w; ++i) qxs[size_t(i)] = std::abs(i + 0.5 - hw) - (hw - r);
  for (int j = 0; j < half_h; ++j) {
    uchar* row = m.scanLine(j);
    const double qy = std::abs(j + 0.5 - hh) - (hh - r);
    const double oy = std::max(qy, 0.0);
    for (int i = 0; i < half_w; ++i) {
      const double qx = qxs[size_t(i)];
      const double ox = std::max(qx, 0.0);
      // Distance from the pixel centre to the rounded outline, positive
      // inside; hypot(x, 0) is exactly |x|.
      const double corner = ox == 0.0 ? oy : oy == 0.0 ? ox : std::hypot(ox, oy);
      // The min term is negative only where no corner arc applies and gives the depth from the
      // nearest side. At 100×100 with radius 0.5, r is 25: the middle of the left edge gets 24.5 -
      // 25 = -0.5, the corner pixel about 34.6 - 25 = 9.6.
      const double outside = corner + std::min(std::max(qx, qy), 0.0) - r;
      const double d = -outside;
      double a;
      if (f > 0) {
        a = std::clamp(d / f, 0.0, 1.0);
        // Smoothstep flattens both ends of the fade, which lies wholly inside the outline.
        a = a * a * (3 - 2 * a);
      } else {
        // Without feather, a one-pixel ramp centred on the outline smooths the curve: d = 0 gives
        // 128.
        a = std::clamp(d + 0.5, 0.0, 1.0);
      }
      row[i] = row[w - 1 - i] = static_cast<uchar>(std::lround(a * 255));
    }
    // The middle row of an odd height is its own mirror, and memcpy must not copy a row onto
    // itself.
    if (h - 1 - j != j) std::memcpy(m.scanLine(h - 1 - j), row, size_t(w));
  }
  return m;
}

std::optional<QImage> shape_mask(const QString& path, int w, int h) {
  if (path.isEmpty() || w < 1 || h < 1) return std::nullopt;
  const auto [sw, sh] = detail::photo_size(path);
  // The larger ratio keeps both axes sharp: a 4000×2000 shape for a 500×500 frame scales by 0.25
  // and is read at 1000 pixels.
  const double scale = std::max(double(w) / std::max(1, sw), double(h) / std::max(1, sh));
  const int need = static_cast<int>(std::ceil(std::max(sw, sh) * scale));
  const QImage src = detail::read_photo(path, need < std::max(sw, sh) ? std::optional<int>(need) : std::nullopt, true);
  if (src.isNull()) return std::nullopt;
  const QImage scaled = imaging::resample(src, w, h).convertToFormat(QImage::Format_RGBA8888);
  bool translucent = false;
  // An alpha channel alone proves nothing: a fully opaque one falls through to lightness.
  if (src.hasAlphaChannel()) {
    for (int j = 0; j < scaled.height() && !translucent; ++j) {
      const uchar* row = scaled.constScanLine(j);
      for (int i = 0; i < scaled.width(); ++i)
        if (row[4 * i + 3] != 255) {
          translucent = true;
          break;
        }
    }
  }
  QImage m(w, h, QImage::Format_Grayscale8);
  if (translucent) {
    for (int j = 0; j < h; ++j) {
      const uchar* in = scaled.constScanLine(j);
      uchar* out = m.scanLine(j);
      for (int i = 0; i < w; ++i) out[i] = in[4 * i + 3];
    }
  } else {
    QImage grey = scaled.convertToFormat(QImage::Format_Grayscale8);
    // Copied row by row because QImage pads scan lines to four bytes.
    for (int j = 0; j < h; ++j) std::copy_n(grey.constScanLine(j), w, m.scanLine(j));
  }
  return m;
}

}  // namespace render
