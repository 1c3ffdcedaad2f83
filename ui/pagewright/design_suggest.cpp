// Design tab: generated layouts for the open spread, drawn with the spread's
// own thumbnails, applied on a click; re-pairing photos with their frames.
#include "pagewright/designtab.h"
#include "pagewright/design_suggest.h"

#include "common/thumbs.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/pages.h"

#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QSpinBox>

#include <algorithm>

namespace pagewright {

using project::Cell;
using project::Project;
using project::Spread;

namespace suggest {

// Four frames give 0.667, 1.5, 1.5, 0.667; a count of zero or less gives an empty list.
std::vector<double> placeholder_aspects(int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(i % 3 == 0 ? 0.667 : 1.5);
  return out;
}

QPixmap picture(const layouts::Layout& L, double album_aspect, const QStringList& photos,
                const std::function<QPixmap(const QString&)>& thumb) {
  const int W = 140;
  // An aspect of 2.0 gives a 140 x 70 picture. The floor of 1 keeps the pixmap from being empty on
  // an extremely wide album.
  const int H = std::max(1, int(140 / album_aspect));
  QPixmap pm(W, H);
  pm.fill(QColor(QStringLiteral("#f3f1ec")));
  QPainter p(&pm);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (std::size_t k = 0; k < L.rects.size(); ++k) {
    const layouts::Rect& r0 = L.rects[k];
    // Frame rectangles are fractions of the spread. One pixel is taken off each side, so frames
    // that touch show a 2 px gap: x 0, w 0.5 becomes x 1, width 68.
    const QRectF r(r0.x * W + 1, r0.y * H + 1, r0.w * W - 2, r0.h * H - 2);
    QPixmap t;
    // assign[k] is the index of the photo in frame k. Each bound is checked because the photo list
    // may be empty or shorter than the layout expects; such a frame falls through to the grey
    // fill.
    if (!photos.isEmpty() && k < L.assign.size() && L.assign[k] >= 0 && L.assign[k] < photos.size())
      t = thumb(photos[L.assign[k]]);
    if (t.isNull()) {
      p.fillRect(r, QColor(QStringLiteral("#a9a49a")));
      continue;
    }
    // A very thin frame can lose its whole width to the inset, so the crop is computed for at
    // least 1 x 1.
    const int fw = std::max(1, int(r.width())), fh = std::max(1, int(r.height()));
    const render::Box b = render::crop_box(t.width(), t.height(), fw, fh, 1.0, 0.0, 0.0);
    p.drawPixmap(r, t, QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0));
  }
  if (pages::is_double_page(album_aspect)) {
    QPen pen(QColor(0, 0, 0, 60));
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawLine(W / 2, 0, W / 2, H);
  }
  p.end();
  return pm;
}

}  // namespace suggest

// List rows and _suggestions are filled in the same order, and _apply_layout_item finds the layout
// by row number alone, so the list must not be sorted or filtered.
void DesignTab::refresh_suggestions() {
  Spread* s = canvas->spread();
  layout_list->clear();
  if (!s) return;
  const Project& p = prj();
  const QStringList photos = s->photos();
  std::vector<double> aspects;
  if (photos.isEmpty())
    aspects = suggest::placeholder_aspects(n_cells->value());
  else
    for (const QString& path : photos) aspects.push_back(pixelgate::aspect(path));
  _suggestions = layouts::suggest(aspects, p.aspect(), 16, layout_seed);
  const auto& cache = ui::common::ThumbLoader::get()->cache();
  // Only thumbnails already in the cache are used. A photo without one is drawn grey until the
  // list is next rebuilt.
  const auto thumb = [&cache](const QString& path) { return cache.value(path); };
  for (const layouts::Layout& L : _suggestions)
    layout_list->addItem(new QListWidgetItem(QIcon(suggest::picture(L, p.aspect(), photos, thumb)),
                                             QString::fromStdString(L.name)));
}

// The seed is kept in the tab, so refreshes started later by the timer go on using it.
void DesignTab::next_layouts() {
  layout_seed += 1;
  refresh_suggestions();
}

void DesignTab::_apply_layout_item(QListWidgetItem* item) {
  const int index = item ? layout_list->row(item) : -1;
  Spread* s = canvas->spread();
  if (!s || index < 0 || index >= int(_suggestions.size())) return;
  // A copy, so the layout stays whole even if _suggestions is refilled during the call.
  const layouts::Layout L = _suggestions[std::size_t(index)];
  // A list made before photos came or went: its indexes may not fit the
  // spread any more. Refused, and the list is made anew for the spread.
  const QStringList now = s->photos();
  // A spread without photos takes any layout, as its frames stay empty. Otherwise the counts must
  // agree: a four-frame layout is refused on a spread that now has three photos.
  const bool fits = now.isEmpty() ? true
                                  : L.rects.size() == std::size_t(now.size()) && L.assign.size() == L.rects.size() &&
                                        std::all_of(L.assign.begin(), L.assign.end(),
                                                    [&](int a) { return a >= 0 && a < now.size(); });
  if (!fits) {
    refresh_suggestions();
    return;
  }
  push_history();
  // The spread is asked for again, because the project may be replaced between two operations.
  s = canvas->spread();
  // Read before the cells are cleared, since the cells hold the photo paths.
  const QStringList photos = s->photos();
  _leave_template(*s);
  s->cells.clear();
  for (std::size_t k = 0; k < L.rects.size(); ++k) {
    const layouts::Rect& r = L.rects[k];
    s->cells.emplace_back(r.x, r.y, r.w, r.h, photos.isEmpty() ? QString() : photos[L.assign[k]]);
  }
  // Framing waits until all cells exist, so each call gets the spread in its final layout.
  if (!photos.isEmpty())
    for (Cell& c : s->cells) _frame_cell(*s, c);
  canvas->sel_cell.reset();
  canvas->update();
  _changed();
}

void DesignTab::rematch() {
  Spread* s = canvas->spread();
  if (!s) return;
  // These pointers lead into s->cells, so no cell may be added or removed before the last loop
  // ends.
  std::vector<Cell*> cells;
  for (Cell& c : s->cells)
    if (!c.photo.isEmpty()) cells.push_back(&c);
  if (cells.size() < 2) return;
  std::vector<layouts::Rect> rects;
  QStringList photos;
  std::vector<double> aspects;
  for (const Cell* c : cells) {
    rects.push_back({c->x, c->y, c->w, c->h});
    photos << c->photo;
    aspects.push_back(pixelgate::aspect(c->photo));
  }
  // Matched before the snapshot: a degenerate frame throws with nothing taken.
  const auto [assign, cost] = layouts::_match(rects, aspects, prj().aspect());
  push_history();
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // photos is a separate copy of the paths, so overwriting a cell loses nothing: with assign {1,
    // 0} the two cells swap their photos.
    cells[k]->photo = photos[assign[k]];
    canvas->frame(*cells[k]);
  }
  canvas->update();
  _changed();
}

}  // namespace pagewright
