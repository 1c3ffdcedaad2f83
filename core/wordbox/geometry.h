#pragma once
// Box geometry of text fitting on the fixed 1400-pixel working raster:
// boxes are (x0, y0, x1, y1) in pixels, y downward.
#include "render/render.h"

#include <optional>
#include <utility>
#include <vector>

namespace wordbox {

// The renderer's pixel box.
using Box = render::Box;
// A horizontal stretch (left, right): pixels for `bx`, fractions of the
// width for the `bounds` of the fitting calls.
using Bounds = std::optional<std::pair<double, double>>;

inline constexpr int W_PX = 1400;
// Horizontal spacing kept from obstacles and page edges, as a fraction of W.
inline constexpr double PAD = 0.015;
// Margin, in centimetres of the printed spread, that a text keeps from every
// outer trim edge (the spine is no trim): the one rule of text fitting and
// of the check before export.
inline constexpr double TRIM_CM = 0.3;

// The part of a W x H raster of a spread width_cm x height_cm print that lies
// TRIM_CM or more inside its outer edges (a side of no size keeps nothing).
inline Box trim_safe_area(double width_cm, double height_cm, int W, int H) {
  const double mx = width_cm > 0 ? TRIM_CM / width_cm * W : 0.0;
  const double my = height_cm > 0 ? TRIM_CM / height_cm * H : 0.0;
  return {mx, my, W - mx, H - my};
}

// Whether the box b lies wholly within `area` (edges touching count as inside).
inline bool inside(const Box& b, const Box& area) {
  return b.x0 >= area.x0 && b.y0 >= area.y0 && b.x1 <= area.x1 && b.y1 <= area.y1;
}

// b grown by m on every side.
inline Box grown(const Box& b, double m) { return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m}; }

// Summed intersection area of the obstacles with b, over b's area (floored
// at 1 px^2). Overlapping obstacles each count, so it can exceed 1.
double _overlap(const Box& b, const std::vector<Box>& cells);

// Widest free interval (left, right) around cx between the heights y0 and y1,
// kept PAD * W from obstacles, page edges and bounds; on a double page it
// stays on cx's half. Nothing when an obstacle covers cx or the interval is
// not wider than 6 % of W.
std::optional<std::pair<double, double>> _span(double cx, double y0, double y1, const std::vector<Box>& cells,
                                               int W, bool spine, const Bounds& bx = std::nullopt);

// Working raster height for a spread aspect: 1400 / aspect rounded half to
// even, at least 1.
int raster_height(double aspect);

}  // namespace wordbox
