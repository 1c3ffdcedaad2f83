// Design tab: photos dropped on the canvas join the open spread, which is
// laid out again; the relayout, template removal and cell framing that the
// template and suggestion concerns share.
#include "pagewright/designtab.h"

#include "common/photos.h"
#include "layouts/layouts.h"

namespace pagewright {

using project::Cell;
using project::Project;
using project::Spread;

void DesignTab::add_photos_to_spread(const QStringList& paths) {
  Project& p = prj();
  if (canvas->prj != &p) canvas->set_project(&p, canvas->idx);
  if (!canvas->spread()) {
    p.spreads.emplace_back();
    canvas->idx = int(p.spreads.size()) - 1;
  }
  // Taken after the possible emplace_back, which can move the spreads in memory and would leave an
  // earlier reference dangling.
  Spread& s = *canvas->spread();
  push_history();
  // The spread's photos keep their order and new ones follow once each: a, b with b, c, c dropped
  // gives a, b, c.
  QStringList photos = s.photos();
  for (const QString& path : paths)
    if (!photos.contains(path)) photos << path;
  const QStringList held = tray->paths();
  QStringList fresh;
  for (const QString& path : paths)
    if (!held.contains(path) && !fresh.contains(path)) fresh << path;
  if (!fresh.isEmpty()) tray->add(fresh);
  if (!photos.isEmpty()) _relayout(s, photos, 0);
  load_project(std::optional<int>(canvas->idx));
  emit project_changed();
}

// Asks for pick + 1 layouts and takes the last one if fewer come back: pick 2 with two layouts
// uses index 1. With no layout at all the spread stays unchanged.
void DesignTab::_relayout(Spread& s, const QStringList& photos, int pick) {
  std::vector<double> aspects;
  for (const QString& path : photos) aspects.push_back(work_.aspect(path));
  const auto L = layouts::suggest(aspects, prj().aspect(), pick + 1, layout_seed);
  if (L.empty()) return;
  const layouts::Layout& layout = L[std::size_t(std::min<int>(pick, int(L.size()) - 1))];
  _leave_template(s);
  s.cells.clear();
  for (std::size_t k = 0; k < layout.rects.size(); ++k) {
    const auto& r = layout.rects[k];
    // A rectangle without an assignment, or with an index outside `photos`, becomes an empty cell.
    s.cells.emplace_back(r.x, r.y, r.w, r.h, k < layout.assign.size() ? photos.value(layout.assign[k]) : QString());
  }
  // Framing waits until all cells exist, since growing the vector could move a cell already
  // referred to.
  for (Cell& c : s.cells) _frame_cell(s, c);
}

// A spread with neither layers nor a fixed cell returns early and keeps its texts and spacing.
// Otherwise texts without a png go, and spacing is reset only when margin and gap are both zero.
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
  Project& p = prj();
  if (p.spreads.empty()) return;
  // The index comes from the address, so `s` must be an element of the project's spreads, not a
  // copy; a copy normally falls outside the range and is ignored.
  const auto pos = &s - p.spreads.data();
  if (pos < 0 || pos >= std::ptrdiff_t(p.spreads.size())) return;
  // The canvas index points at this spread just for the call, then returns to the open one.
  const int keep = canvas->idx;
  canvas->idx = int(pos);
  canvas->frame(c);
  canvas->idx = keep;
}

}  // namespace pagewright
