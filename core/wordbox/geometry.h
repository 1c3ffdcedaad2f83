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
// Margin, in centimetres of the printed spread, that a text placed by
// fitting keeps from the top and bottom edges (the lab's trim).
inline constexpr double TRIM_CM = 0.3;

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
