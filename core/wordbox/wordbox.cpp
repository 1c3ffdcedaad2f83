/*
 * Passes the public fitting calls on to the engine, first replacing an empty measure by the
 * renderer's own. The trim check, the count of badly placed texts and the shrinking of grown texts
 * are decided here, on top of the engine's safe area and clearness test. A box and the area or
 * cells it is compared with must come from the same W and H.
 */
#include "wordbox/wordbox.h"

#include "render/render.h"
#include "wordbox/engine.h"

#include <cmath>

namespace wordbox {

namespace {

// Hands back a reference, either to the caller's object or to the one static, so no std::function
// is copied. The result must not outlive m.
const Measure& or_renderer(const Measure& m) {
  static const Measure renderer = [](const project::TextItem& t, int W, int H) { return render::text_bbox(t, W, H); };
  return m ? m : renderer;
}

}  // namespace

std::vector<Box> _cells_px(const project::Project& prj, const project::Spread& sp, int W, int H) {
  return engine::cells_px(prj, sp, W, H);
}

bool _clear(const project::TextItem& t, const std::vector<Box>& cells, int W, int H, const Bounds& bx, bool spine,
            const Measure& measure) {
  return engine::clear(t, cells, W, H, bx, spine, or_renderer(measure));
}

bool _fit_column(project::TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine,
                 const Measure& measure) {
  return engine::fit_column(t, cells, W, H, spine, or_renderer(measure));
}

bool fit_text(const project::Project& prj, const project::Spread& sp, project::TextItem& t, const Bounds& bounds,
              const std::vector<Box>& placed, const Measure& measure) {
  return engine::fit_text(prj, sp, t, bounds, &placed, or_renderer(measure));
}

int fit_spread(const project::Project& prj, project::Spread& sp,
               const std::optional<std::vector<project::TextItem*>>& texts, const Bounds& bounds,
               const Measure& measure) {
  return engine::fit_spread(prj, sp, texts, bounds, or_renderer(measure));
}

int fit_project(project::Project& prj, const Measure& measure) { return engine::fit_project(prj, or_renderer(measure)); }

bool clear_of_texts(const project::Project& prj, const project::Spread& sp, project::TextItem& t,
                    const Measure& measure, double gap) {
  return engine::clear_of_texts(prj, sp, t, or_renderer(measure), gap);
}

bool place_text(const project::Project& prj, const project::Spread& sp, project::TextItem& t, double gap,
                const Measure& measure) {
  return engine::place_text(prj, sp, t, gap, or_renderer(measure));
}

bool keeps_trim(const project::Project& prj, const Box& b, int W, int H) {
  return inside(b, engine::safe_area(prj, W, H));
}

int _uncleared(const project::Project& prj, const project::Spread& sp, const Measure& measure) {
  const Measure& m = or_renderer(measure);
  const int W = W_PX;
  const int H = raster_height(prj.aspect());
  // The cells do not depend on the text, so one set serves the whole loop.
  const std::vector<Box> cells = engine::cells_px(prj, sp, W, H);
  const bool spine = pages::is_double_page(prj.aspect());
  int n = 0;
  for (const project::TextItem& t : sp.texts) {
    if (!t.png.isEmpty() || t.hidden || engine::blank(t.text)) continue;
    if (!engine::clear(t, cells, W, H, std::nullopt, spine, m)) ++n;
  }
  return n;
}

bool keep_in_page(const project::Project& prj, project::TextItem& t, const project::TextItem& before,
                  const Measure& measure) {
  if (!t.png.isEmpty() || engine::blank(t.text)) return false;
  const Measure& m = or_renderer(measure);
  const int W = W_PX;
  const int H = raster_height(prj.aspect());
  const Box was = m(before, W, H);
  Box now = m(t, W, H);
  // Growth of up to half a pixel counts as none; growth in one direction alone is enough to go on.
  if (now.width() <= was.width() + 0.5 && now.height() <= was.height() + 0.5) return false;
  // The page of the anchor, kept a little inside its edges.
  double left = 0.0, right = W;
  const double ax = t.x * W;
  // At W = 1400 an anchor strictly between 560 and 840 px may use the whole spread, while one at
  // 300 px is held to 0 to 700.
  if (pages::is_double_page(prj.aspect()) && !(0.4 * W < ax && ax < 0.6 * W)) {
    if (ax < W / 2.0)
      right = W / 2.0;
    else
      left = W / 2.0;
  }
  const double pad = PAD * W;
  const Box area = engine::safe_area(prj, W, H);
  // The trim area holds the box within the spread's height as well.
  auto fits = [&](const Box& b) { return b.x0 >= left + pad - 0.5 && b.x1 <= right - pad + 0.5 && inside(b, area); };
  // The half pixel of slack in the test applies to the page's sides only; the trim area is
  // compared exactly.
  if (fits(now)) return false;
  const double size = t.size;
  // Each try starts from the original size, so the factors run 0.95, 0.9025 and on to 0.95^28,
  // about 0.238. If none fits, t keeps the last size tried.
  for (int i = 1; i <= 28 && !fits(now); ++i) {
    t.size = size * std::pow(0.95, i);
    now = m(t, W, H);
  }
  return t.size != size;
}

}  // namespace wordbox
