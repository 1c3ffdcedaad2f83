#include "wordbox/wordbox.h"

#include "render/render.h"
#include "wordbox/engine.h"

namespace wordbox {

namespace {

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

}  // namespace wordbox
