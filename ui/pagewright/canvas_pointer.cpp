// Spread canvas: pointer gestures (select, move texts, pan photos, swap
// photos between frames) and the text edit on double-click.
#include "pagewright/canvas.h"

#include "common/guard.h"
#include "render/render.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace pagewright {

namespace {

constexpr double TEXT_MOVE_MIN = 2;   // |dx| + |dy| below this: the text stays
constexpr double GESTURE_START = 5;   // |dx| + |dy| above this: a pan or swap begins

double travel(QPointF d) { return std::abs(d.x()) + std::abs(d.y()); }

// v clamped into lo..hi; a value that is not finite keeps `keep`.
double clamped(double v, double lo, double hi, double keep) { return std::isfinite(v) ? std::clamp(v, lo, hi) : keep; }

}  // namespace

void SpreadCanvas::edit(const std::function<void()>& change) {
  emit about_to_change();
  ui::common::guarded(this, QStringLiteral("Lỗi"), change);
  emit changed();
}

void SpreadCanvas::_push_once() {
  if (_press && !_press->pushed) {
    _press->pushed = true;
    emit about_to_change();
  }
}

void SpreadCanvas::mousePressEvent(QMouseEvent* ev) {
  setFocus();
  const QPointF pos = ev->position();
  const project::TextItem* t = text_at(pos);
  const bool on_text = t && ev->button() == Qt::LeftButton && !_space;
  const project::Cell* c = on_text ? nullptr : cell_at(pos);
  // A gesture started while another one that took its snapshot is still
  // open (a second button) closes that edit first.
  if ((on_text || c) && _press && _press->pushed) emit changed();
  if (on_text) {
    sel_text = t->id;
    sel_cell.reset();
    _press = Press{pos, pos, t->id, std::nullopt, {t->x, t->y}, false};
    _mode = Mode::text;
    emit selection_changed();
    update();
    return;
  }
  sel_text.reset();
  sel_cell = c ? std::optional<QString>(c->id) : std::nullopt;
  emit selection_changed();
  if (c) {
    const bool pans = _space || ev->button() == Qt::RightButton || (ev->modifiers() & Qt::AltModifier);
    _press = Press{pos, pos, std::nullopt, c->id, {c->ox, c->oy}, false};
    _mode = pans ? Mode::pan_wait : Mode::swap_wait;
  }
  update();
}

void SpreadCanvas::mouseMoveEvent(QMouseEvent* ev) {
  const QPointF pos = ev->position();
  if (!_press) {
    const project::Cell* c = cell_at(pos);
    setCursor(c && !c->photo.isEmpty() && _space ? Qt::OpenHandCursor : Qt::ArrowCursor);
    return;
  }
  const QPointF d = pos - _press->pos;
  _press->cur = pos;
  if (_mode == Mode::text) {
    if (travel(d) < TEXT_MOVE_MIN) return;
    _push_once();
    if (project::TextItem* t = selected_text()) {
      const QRectF vr = view_rect();
      const auto [x0, y0] = _press->orig;
      t->x = clamped(x0 + d.x() / std::max(1.0, vr.width()), 0.0, 1.0, t->x);
      t->y = clamped(y0 + d.y() / std::max(1.0, vr.height()), 0.0, 1.0, t->y);
    }
    update();
    return;
  }
  if ((_mode == Mode::pan_wait || _mode == Mode::swap_wait) && travel(d) > GESTURE_START)
    _mode = _mode == Mode::pan_wait ? Mode::pan : Mode::swap;
  project::Spread* s = spread();
  project::Cell* c = s ? by_id(s->cells, _press->cell) : nullptr;
  if (!c) return;
  if (_mode == Mode::pan && !c->photo.isEmpty()) {
    pan(*c, d);
    setCursor(Qt::ClosedHandCursor);
    update();
  } else if (_mode == Mode::swap) {
    const project::Cell* target = cell_at(pos);
    _drag_target = target && target->id != c->id ? std::optional<QString>(target->id) : std::nullopt;
    update();
  }
}

void SpreadCanvas::pan(project::Cell& c, QPointF d) {
  _push_once();
  const QRectF r = cell_rect(c);
  const auto [iw, ih] = services.size_of(c.photo);
  // A frame squeezed to nothing still gives a finite scale and box.
  const int fw = std::max(1, int(r.width())), fh = std::max(1, int(r.height()));
  const render::Box b = render::crop_box(iw, ih, fw, fh, c.zoom, 0, 0);
  const double bw = b.x1 - b.x0, bh = b.y1 - b.y0;
  const double scale = bw / std::max(1.0, r.width());
  const auto [ox0, oy0] = _press->orig;
  if (iw - bw > 1) c.ox = clamped(ox0 - d.x() * scale / ((iw - bw) / 2), -1.0, 1.0, c.ox);
  if (ih - bh > 1) c.oy = clamped(oy0 - d.y() * scale / ((ih - bh) / 2), -1.0, 1.0, c.oy);
}

void SpreadCanvas::mouseReleaseEvent(QMouseEvent* ev) {
  if (_mode == Mode::swap && _press)
    swap_on_release(ev->position());
  else if (_press && _press->pushed)
    emit changed();
  _press.reset();
  _mode = Mode::none;
  _drag_target.reset();
  setCursor(Qt::ArrowCursor);
  update();
}

void SpreadCanvas::swap_on_release(QPointF pos) {
  project::Spread* s = spread();
  if (!s) return;
  project::Cell* src = by_id(s->cells, _press->cell);
  project::Cell* dst = cell_at(pos);
  if (!src || !dst || src->id == dst->id || src->photo.isEmpty()) return;
  const QString target = dst->id;
  edit([&] {
    std::swap(src->photo, dst->photo);
    frame(*src);
    frame(*dst);
    sel_cell = target;
    emit selection_changed();
  });
}

void SpreadCanvas::mouseDoubleClickEvent(QMouseEvent* ev) {
  const project::TextItem* t = text_at(ev->position());
  if (!t || !t->png.isEmpty()) return;
  const QString id = t->id;
  const std::optional<QString> text =
      services.edit_text(this, QStringLiteral("Sửa chữ"), QStringLiteral("Nội dung:"), t->text);
  if (!text) return;
  // The dialog ran its own event loop: find the item again, it may be gone.
  project::Spread* s = spread();
  project::TextItem* now = s ? by_id(s->texts, id) : nullptr;
  if (!now) return;
  edit([&] { now->text = *text; });
  update();
}

}  // namespace pagewright
