// Box fillers: justified rows and columns, and seeded guillotine cuts.
#include "layouts/layouts.h"

#include <stdexcept>

namespace layouts {

namespace {

// Throws on a zero divisor rather than letting infinity or NaN spread into the rectangles. In the
// justified fillers this is what stops a row or column that has no photos, since its total is 0.
double divide(double a, double b) {
  if (b == 0.0) throw std::domain_error("division by zero");
  return a / b;
}

// Consecutive slices of `aspects` of the given sizes (shorter when the list ends).
std::vector<std::vector<double>> split(const std::vector<double>& aspects, const std::vector<int>& counts) {
  // A count of zero or less yields an empty part and leaves the position where it was. Once the
  // aspects run out, later parts come back short or empty, so the result still has one part per
  // count.
  std::vector<std::vector<double>> out;
  out.reserve(counts.size());
  std::size_t i = 0;
  for (int c : counts) {
    std::vector<double> part;
    const std::size_t end = c > 0 ? i + static_cast<std::size_t>(c) : i;
    for (std::size_t j = i; j < end && j < aspects.size(); ++j) part.push_back(aspects[j]);
    out.push_back(std::move(part));
    i = c > 0 ? end : i;
  }
  return out;
}

}  // namespace

std::vector<std::vector<int>> _partitions(int n, int rows) {
  if (rows < 1) return {};
  if (rows == 1) return {{n}};
  std::vector<std::vector<int>> out;
  // Stops at n - rows + 1 so that at least 1 is left for each remaining part. For n = 4 and rows =
  // 2 it gives {1,3}, {2,2}, {3,1}.
  for (int first = 1; first <= n - rows + 1; ++first) {
    for (auto& rest : _partitions(n - first, rows - 1)) {
      std::vector<int> comp;
      comp.reserve(rest.size() + 1);
      comp.push_back(first);
      comp.insert(comp.end(), rest.begin(), rest.end());
      out.push_back(std::move(comp));
    }
  }
  return out;
}

std::vector<Rect> _justified_rows(const Rect& box, const std::vector<double>& aspects,
                                  const std::vector<int>& counts, double A) {
  const auto rows = split(aspects, counts);
  const double W = box.w * A;
  std::vector<double> hs, tots;
  double sum_hs = 0.0;
  for (const auto& row : rows) {
    double tot = 0.0;
    for (double a : row) tot += a;
    tots.push_back(tot);
    // The height at which this row would span the box with its photos uncropped, in units of the
    // spread's height, hence the factor A in W.
    hs.push_back(divide(W, tot));
    sum_hs += hs.back();
  }
  // One common factor makes the rows fill the box height exactly. With the full box, A = 2,
  // aspects {1.5, 1.5, 1} and counts {2, 1}, the natural heights 0.667 and 2 are scaled by 0.375
  // to 0.25 and 0.75.
  const double scale = divide(box.h, sum_hs);
  std::vector<Rect> out;
  double y = box.y;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double hh = hs[r] * scale;
    double x = box.x;
    for (double a : rows[r]) {
      const double ww = (box.w * a) / tots[r];
      out.push_back({x, y, ww, hh});
      x += ww;
    }
    y += hh;
  }
  return out;
}

std::vector<Rect> _justified_cols(const Rect& box, const std::vector<double>& aspects,
                                  const std::vector<int>& counts, double A) {
  const auto cols = split(aspects, counts);
  const double H = box.h;
  std::vector<double> ws, tots;
  double sum_ws = 0.0;
  for (const auto& col : cols) {
    double tot = 0.0;
    // At a shared width a photo's height is proportional to 1 / aspect, so the reciprocals add up
    // here where the row version adds the aspects.
    for (double a : col) tot += divide(1.0, a);
    tots.push_back(tot);
    ws.push_back(divide(H, tot));
    sum_ws += ws.back();
  }
  const double scale = divide(box.w * A, sum_ws);
  std::vector<Rect> out;
  double x = box.x;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    // Widths were worked in units of the spread's height; dividing by A turns them back into
    // fractions of its width.
    const double ww = (ws[c] * scale) / A;
    double y = box.y;
    for (double a : cols[c]) {
      const double hh = (box.h * (1.0 / a)) / tots[c];
      out.push_back({x, y, ww, hh});
      y += hh;
    }
    x += ww;
  }
  return out;
}

namespace {

// Cuts the box in two and recurses until each piece holds one cell, appending in depth-first
// order. Since n1 stays within 1 to n - 1, both sides get at least one cell; an n below 1 ends in
// randint throwing.
void guillotine_into(const Rect& box, int n, double A, Rng& rng, std::vector<Rect>& out) {
  if (n == 1) {
    out.push_back(box);
    return;
  }
  // A box wider than tall in real proportions is cut left and right, otherwise top and bottom; a
  // quarter of the time the choice is flipped.
  bool vertical = divide(box.w * A, box.h) > 1.0;
  if (rng.random() < 0.25) vertical = !vertical;
  auto n1 = static_cast<int>(rng.randint(1, n - 1));
  if (rng.random() < 0.5) n1 = 1;
  const double j = rng.uniform(-0.12, 0.18);
  // The first side's share follows its count plus a jitter, held to 0.25 to 0.75. For n1 = 1, n =
  // 4 and j = 0.1 it is 0.35.
  double frac = static_cast<double>(n1) / n + j;
  if (frac <= 0.25) frac = 0.25;
  if (frac >= 0.75) frac = 0.75;
  Rect a, b;
  if (vertical) {
    a = {box.x, box.y, box.w * frac, box.h};
    b = {box.x + box.w * frac, box.y, box.w * (1 - frac), box.h};
  } else {
    a = {box.x, box.y, box.w, box.h * frac};
    b = {box.x, box.y + box.h * frac, box.w, box.h * (1 - frac)};
  }
  // Swaps the counts after the share is fixed, so a large piece may get few cells and a small one
  // many.
  if (rng.random() < 0.5) n1 = n - n1;
  guillotine_into(a, n1, A, rng, out);
  guillotine_into(b, n - n1, A, rng, out);
}

}  // namespace

std::vector<Rect> _guillotine(const Rect& box, int n, double A, Rng& rng) {
  std::vector<Rect> out;
  if (n > 0) out.reserve(static_cast<std::size_t>(n));
  guillotine_into(box, n, A, rng, out);
  return out;
}

}  // namespace layouts
