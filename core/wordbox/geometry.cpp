/*
 * Measures how much of a box its obstacles cover, which horizontal stretch around a point they
 * leave free, and how tall the working raster is. Results depend on the arguments and the header's
 * constants alone.
 */
#include "wordbox/geometry.h"

#include "support/numeric.h"

#include <algorithm>

namespace wordbox {

double _overlap(const Box& b, const std::vector<Box>& cells) {
  const auto [x0, y0, x1, y1] = b;
  const double area = std::max((x1 - x0) * (y1 - y0), 1.0);
  double total = 0.0;
  for (const auto& [cx0, cy0, cx1, cy1] : cells) {
    const double w = std::min(x1, cx1) - std::max(x0, cx0);
    const double h = std::min(y1, cy1) - std::max(y0, cy0);
    // Both sides must be positive: for a box apart in x and in y, two negative values would
    // multiply into a false area.
    if (w > 0 && h > 0) total += w * h;
  }
  return total / area;
}

std::optional<std::pair<double, double>> _span(double cx, double y0, double y1, const std::vector<Box>& cells,
                                               int W, bool spine, const Bounds& bx) {
  const double Wd = W;
  double left = bx ? bx->first : 0.0;
  double right = bx ? bx->second : Wd;
  if (spine) {
    if (cx < Wd / 2)
      right = Wd / 2;
    else
      left = Wd / 2;
  }
  const double spacing = PAD * Wd;
  for (const auto& [ox0, oy0, ox1, oy1] : cells) {
    if (oy1 <= y0 || oy0 >= y1) continue;
    if (ox1 <= cx)
      left = std::max(left, ox1 + spacing);
    else if (ox0 >= cx)
      right = std::min(right, ox0 - spacing);
    else
      return std::nullopt;
  }
  // At W = 1400 the spacing is 21 px, so an empty single page gives 21 to 1379. The spine itself
  // gets no spacing: cx = 300 on a double page gives 21 to 700.
  left = std::max({left, spacing, bx ? bx->first + spacing : 0.0});
  right = std::min({right, Wd - spacing, bx ? bx->second - spacing : Wd});
  if (right - left > 0.06 * Wd) return std::make_pair(left, right);
  return std::nullopt;
}

int raster_height(double aspect) {
  return static_cast<int>(std::max<long long>(1, numeric::round_int(W_PX / aspect)));
}

}  // namespace wordbox
