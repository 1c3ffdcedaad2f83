// Design tab: leaving a template and framing a cell of any spread, shared by
// the layout suggestions and the relayout of dropped photos.
#include "pagewright/designtab.h"

#include <algorithm>

namespace pagewright {

using project::Cell;
using project::Spread;

void DesignTab::_leave_template(Spread& s) {
  const bool fixed = std::any_of(s.cells.begin(), s.cells.end(), [](const Cell& c) { return c.fixed; });
  if (s.layers.empty() && !fixed) return;
  s.layers.clear();
  s.template_.clear();
  std::erase_if(s.texts, [](const project::TextItem& t) { return t.png.isEmpty(); });
  if (s.margin == 0.0 && s.gap == 0.0) {
    s.margin = 0.03;
    s.gap = 0.008;
  }
}

void DesignTab::_frame_cell(Spread& s, Cell& c) {
  auto& all = prj().spreads;
  const auto pos = &s - all.data();
  if (pos < 0 || pos >= std::ptrdiff_t(all.size())) return;
  const int keep = canvas->idx;
  canvas->idx = int(pos);
  canvas->frame(c);
  canvas->idx = keep;
}

}  // namespace pagewright
