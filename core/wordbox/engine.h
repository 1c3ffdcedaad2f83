#pragma once
// Internal to wordbox: the text-fitting search, written over the model's
// field names and a text measurer `measure(text, W, H) -> Box`; wordbox.cpp
// instantiates it for the album model.
//
// Model needs: project `aspect()`, `width_cm`, `height_cm` and `spreads`; spread `cells` (x, y, w, h)
// and `texts`; text `text`, `align`, `png` (QString), `x`, `y`, `size`,
// `wrap` (double), `hidden` (bool).
#include "support/pages.h"
#include "wordbox/geometry.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace wordbox::engine {

inline bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// Code points of the text without surrounding whitespace.
inline std::size_t stripped_length(const QString& s) { return static_cast<std::size_t>(s.trimmed().toUcs4().size()); }

template <class P, class S>
std::vector<Box> cells_px(const P& /*prj*/, const S& sp, int W, int H) {
  std::vector<Box> out;
  out.reserve(sp.cells.size());
  for (const auto& c : sp.cells) out.push_back({c.x * W, c.y * H, (c.x + c.w) * W, (c.y + c.h) * H});
  return out;
}

// Where a text that fitting places may lie on the W x H raster of prj's
// spreads: TRIM_CM inside every outer edge of the print.
template <class P>
Box safe_area(const P& prj, int W, int H) {
  return trim_safe_area(prj.width_cm, prj.height_cm, W, H);
}

// The boxes of the visible items of sp other than t, each grown by `gap`.
template <class S, class T, class M>
std::vector<Box> other_boxes(const S& sp, const T& t, int W, int H, double gap, M&& measure) {
  std::vector<Box> out;
  for (const auto& o : sp.texts) {
    if (&o == &t || o.hidden) continue;
    if (o.png.isEmpty() && blank(o.text)) continue;
    out.push_back(grown(measure(o, W, H), gap));
  }
  return out;
}

// `clear` for the box b that t has where it stands.
template <class T>
bool clear_at(const T& t, const Box& b, const std::vector<Box>& cells, int W, int H, const Bounds& bx, bool spine) {
  const double left = bx ? bx->first : 0.0;
  const double right = bx ? bx->second : static_cast<double>(W);
  const bool inside = b.x0 >= left - 2 && b.x1 <= right + 2 && b.y0 >= -2 && b.y1 <= H + 2;
  const double mid = W / 2.0;
  if (spine && b.x0 < mid - 4 && b.x1 > mid + 4) {
    const double ax = t.x * W;
    if (!(0.4 * W < ax && ax < 0.6 * W)) return false;
  }
  return inside && _overlap(b, cells) < 0.02;
}

template <class T, class M>
bool clear(const T& t, const std::vector<Box>& cells, int W, int H, const Bounds& bx, bool spine, M&& measure) {
  return clear_at(t, measure(t, W, H), cells, W, H, bx, spine);
}

template <class T, class M>
bool fit_column(T& t, const std::vector<Box>& cells, int W, int H, bool spine, M&& measure) {
  if (stripped_length(t.text) < 60) return false;
  const Box b = measure(t, W, H);
  const double cx = t.x * W;
  const double mid = W / 2.0;
  bool any = false;
  double L = 0.0, R = 0.0;
  for (const Box& c : cells) {
    if (!(c.x0 - 2 <= cx && cx <= c.x1 + 2)) continue;
    if (spine && ((c.x0 < mid) != (cx < mid))) continue;
    L = any ? std::max(L, c.x0) : c.x0;
    R = any ? std::min(R, c.x1) : c.x1;
    any = true;
  }
  if (!any) return false;
  if (R - L < 0.12 * W || (b.x1 - b.x0) <= (R - L) * 1.02) return false;
  t.wrap = (R - L) / W;
  if (t.align == QStringLiteral("center")) t.x = (L + R) / 2 / W;
  return true;
}

// `placing`: t is a new text being placed, not one the user put somewhere;
// its own place counts only when it is accepted like any try, and it may not
// touch a box of `placed` at all.
template <class P, class S, class T, class M>
bool fit_text(const P& prj, const S& sp, T& t, const Bounds& bounds, const std::vector<Box>* placed,
              M&& measure, bool placing = false) {
  if (!t.png.isEmpty() || t.hidden || blank(t.text)) return false;

  const int W = W_PX;
  const double aspect = prj.aspect();
  const int H = raster_height(aspect);
  const std::vector<Box> cells = cells_px(prj, sp, W, H);
  const bool spine = pages::is_double_page(aspect);
  Bounds bx;
  if (bounds) bx = std::make_pair(bounds->first * W, bounds->second * W);

  const double sx = t.x, sy = t.y, ssize = t.size, swrap = t.wrap;
  const Box b0 = measure(t, W, H);

  std::vector<Box> text_obstacles;
  for (const auto& o : sp.texts) {
    if (&o == &t || o.hidden) continue;
    if (o.png.isEmpty() && blank(o.text)) continue;
    const Box b = measure(o, W, H);
    if (_overlap(b0, {b}) == 0.0 && _overlap(b, {b0}) == 0.0) text_obstacles.push_back(b);
  }
  if (placed) text_obstacles.insert(text_obstacles.end(), placed->begin(), placed->end());

  std::vector<Box> all = cells;
  all.insert(all.end(), text_obstacles.begin(), text_obstacles.end());
  // A place or size found here is taken only clear of the trim as well.
  const Box area = safe_area(prj, W, H);
  auto accepted = [&] {
    const Box b = measure(t, W, H);
    return inside(b, area) && clear_at(t, b, all, W, H, bx, spine) &&
           !(placing && placed && _overlap(b, *placed) > 0.0);
  };

  const bool col = fit_column(t, cells, W, H, spine, measure);
  if (!col && (placing ? accepted() : clear(t, cells, W, H, bx, spine, measure))) return false;
  if (col && accepted()) return true;

  const double base_x = t.x, base_y = t.y, base_size = t.size, base_wrap = t.wrap;
  const double cap = base_wrap > 0 ? base_wrap : 9.0;

  // In place at the text's own height, shrinking.
  for (double k : {1.0, 0.9, 0.8, 0.7, 0.62, 0.55}) {
    t.size = base_size * k;
    const Box bb = measure(t, W, H);
    if (const auto iv = _span(t.x * W, bb.y0, bb.y1, all, W, spine, bx)) {
      const auto [left, right] = *iv;
      t.wrap = std::min((right - left) / W * 0.96, cap);
      const Box nb = measure(t, W, H);
      const double half = (nb.x1 - nb.x0) / 2;
      if (t.align == QStringLiteral("left"))
        t.x = (left + half) / W;
      else if (t.align == QStringLiteral("right"))
        t.x = (right - half) / W;
      else
        t.x = std::min(right - half, std::max(left + half, base_x * W)) / W;
      if (accepted()) return true;
    }
    t.x = base_x;
    t.wrap = base_wrap;
  }

  // Up or down to the nearest free gap, shrinking.
  for (double k : {1.0, 0.85, 0.7, 0.6, 0.5}) {
    t.size = base_size * k;
    for (int step = 1; step <= 59; ++step) {
      for (int sign : {-1, 1}) {
        const double y = base_y + static_cast<double>(sign * step) * 0.012;
        if (!(0.03 < y && y < 0.97)) continue;
        t.y = y;
        const Box bb = measure(t, W, H);
        const auto iv = _span(base_x * W, bb.y0, bb.y1, all, W, spine, bx);
        if (!iv) continue;
        const auto [left, right] = *iv;
        t.wrap = std::min((right - left) / W * 0.96, cap);
        const Box nb = measure(t, W, H);
        const double half = (nb.x1 - nb.x0) / 2;
        t.x = std::min(right - half, std::max(left + half, base_x * W)) / W;
        if (accepted()) return true;
        t.x = base_x;
        t.wrap = base_wrap;
      }
    }
  }

  t.x = sx;
  t.y = sy;
  t.size = ssize;
  t.wrap = swrap;
  return false;
}

// For a text that found no free place: the first place, its own and then
// the vertical candidates of the moving tries in their order, at which t
// keeps `gap` pixels from every other visible text or image item of sp and
// keeps the trim margin; x, size and wrap stay. True when one was found (t.y
// is set there), else t is left as it was.
template <class P, class S, class T, class M>
bool clear_of_texts(const P& prj, const S& sp, T& t, M&& measure, double gap = 0.0) {
  const int W = W_PX;
  const int H = raster_height(prj.aspect());
  const Box area = safe_area(prj, W, H);
  const std::vector<Box> others = other_boxes(sp, t, W, H, gap, measure);
  auto free_at = [&] {
    const Box b = measure(t, W, H);
    return inside(b, area) && _overlap(b, others) == 0.0;
  };
  if (free_at()) return true;
  const double base_y = t.y;
  for (int step = 1; step <= 59; ++step) {
    for (int sign : {-1, 1}) {
      const double y = base_y + static_cast<double>(sign * step) * 0.012;
      if (!(0.03 < y && y < 0.97)) continue;
      t.y = y;
      if (free_at()) return true;
    }
  }
  t.y = base_y;
  return false;
}

// A new text t of sp placed clear of the photos, `gap` pixels from every
// other visible item and inside the trim margin: its own place when that
// holds, else the first of fitting's tries that does. True when one was
// found; else t is as it was.
template <class P, class S, class T, class M>
bool place_text(const P& prj, const S& sp, T& t, double gap, M&& measure) {
  if (!t.png.isEmpty() || t.hidden || blank(t.text)) return false;
  const int W = W_PX;
  const int H = raster_height(prj.aspect());
  const std::vector<Box> others = other_boxes(sp, t, W, H, gap, measure);
  fit_text(prj, sp, t, std::nullopt, &others, measure, true);
  // Touching none of `others`, t is clear of them: the photos remain.
  const Box b = measure(t, W, H);
  return inside(b, safe_area(prj, W, H)) && _overlap(b, others) == 0.0 &&
         clear_at(t, b, cells_px(prj, sp, W, H), W, H, std::nullopt, pages::is_double_page(prj.aspect()));
}

// `texts` holds pointers to items of sp.texts; nothing means all of them.
template <class P, class S, class T, class M>
int fit_spread(const P& prj, S& sp, const std::optional<std::vector<T*>>& texts, const Bounds& bounds,
               M&& measure) {
  const int W = W_PX;
  const int H = raster_height(prj.aspect());
  std::vector<T*> todo;
  if (texts) {
    todo = *texts;
  } else {
    for (auto& t : sp.texts) todo.push_back(&t);
  }
  std::vector<Box> placed;
  int count = 0;
  for (T* t : todo) {
    if (fit_text(prj, sp, *t, bounds, &placed, measure)) {
      ++count;
      placed.push_back(measure(*t, W, H));
    }
  }
  return count;
}

template <class P, class M>
int fit_project(P& prj, M&& measure) {
  int total = 0;
  for (auto& sp : prj.spreads) {
    using T = std::remove_reference_t<decltype(sp.texts.front())>;
    total += fit_spread<P, std::remove_reference_t<decltype(sp)>, T>(prj, sp, std::nullopt, std::nullopt, measure);
  }
  return total;
}

}  // namespace wordbox::engine
