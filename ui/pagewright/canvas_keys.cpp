// Spread canvas: wheel zoom, key commands and photo drops.
#include "pagewright/canvas.h"

#include "common/mime.h"
#include "support/paths.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QStringDecoder>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pagewright {

namespace {

// Turns wheel, key and drag events into changes of the open spread. Project changes made here go
// through edit(), which emits about_to_change before the change and changed after it, and update()
// repaints. During a drag, _drop_hover holds the id of the frame under the pointer until the drag
// leaves or drops. Dropped paths that find no frame go out through request_add_photos. _space, set
// and cleared here, tells the pointer gestures to pan.
constexpr double ZOOM_STEP = 1.08;  // per wheel notch of 120 units
constexpr double ZOOM_MIN = 1.0, ZOOM_MAX = 6.0;

// Photo paths carried by drag data: the private list (invalid UTF-8 counts
// as none), else the photo files among the local file URLs.
QStringList dropped_paths(const QMimeData* data) {
  if (!data) return {};
  if (data->hasFormat(ui::common::MIME_PHOTOS)) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder call is lazy: assigning to a QString runs the decoding, and hasError() has
    // nothing to report before that.
    const QString checked = utf8(data->data(ui::common::MIME_PHOTOS));  // decoded to find bad bytes
    if (utf8.hasError()) return {};
    return ui::common::mime_photo_paths(data);
  }
  QStringList out;
  for (const QString& p : ui::common::mime_photo_paths(data))
    if (paths::is_image_file(p)) out << p;
  return out;
}

}  // namespace

void SpreadCanvas::wheelEvent(QWheelEvent* ev) {
  ev->accept();
  project::Cell* c = cell_at(ev->position());
  if (!c || c->photo.isEmpty()) return;
  // One notch gives 1 step, so zoom 2.0 becomes 2.16; a finer wheel sending 60 units gives half a
  // step, about 2.08.
  const double steps = ev->angleDelta().y() / 120.0;
  const QString id = c->id;
  edit([&] {
    const double z = c->zoom * std::pow(ZOOM_STEP, steps);
    // A result that is not finite keeps the old zoom, since clamp would pass a NaN through.
    c->zoom = std::isfinite(z) ? std::clamp(z, ZOOM_MIN, ZOOM_MAX) : c->zoom;
    sel_cell = id;
  });
  update();
}

void SpreadCanvas::keyPressEvent(QKeyEvent* ev) {
  const int key = ev->key();
  if (key == Qt::Key_Space && !ev->isAutoRepeat()) {
    _space = true;
    setCursor(Qt::OpenHandCursor);
    return;
  }
  project::Spread* s = spread();
  if (!s) return;
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    // A selected text takes the key before a selected cell. For a cell the photo goes and the
    // frame stays.
    if (const project::TextItem* t = selected_text()) {
      const QString id = t->id;
      edit([&] {
        s->texts.erase(std::find_if(s->texts.begin(), s->texts.end(),
                                    [&](const project::TextItem& x) { return x.id == id; }));
        sel_text.reset();
      });
      update();
    } else if (project::Cell* c = selected_cell(); c && !c->photo.isEmpty()) {
      edit([&] { c->photo.clear(); });
      update();
    }
    return;
  }
  project::Cell* c = selected_cell();
  if (c && key == Qt::Key_F) {
    edit([&] { c->flip = !c->flip; });
    update();
  } else if (c && key == Qt::Key_R) {
    edit([&] { frame(*c); });
    update();
  } else {
    QWidget::keyPressEvent(ev);
  }
}

void SpreadCanvas::keyReleaseEvent(QKeyEvent* ev) {
  // Auto-repeat also sends releases while the key is held; skipping them keeps _space true until
  // the real one.
  if (ev->key() == Qt::Key_Space && !ev->isAutoRepeat()) {
    _space = false;
    setCursor(Qt::ArrowCursor);
    return;
  }
  QWidget::keyReleaseEvent(ev);
}

void SpreadCanvas::dragEnterEvent(QDragEnterEvent* ev) {
  if (ui::common::mime_has_photos(ev->mimeData()))
    ev->acceptProposedAction();
  else
    ev->ignore();
}

void SpreadCanvas::dragMoveEvent(QDragMoveEvent* ev) {
  const project::Cell* c = cell_at(ev->position());
  _drop_hover = c ? std::optional<QString>(c->id) : std::nullopt;
  update();
  ev->acceptProposedAction();
}

void SpreadCanvas::dragLeaveEvent(QDragLeaveEvent*) {
  _drop_hover.reset();
  update();
}

void SpreadCanvas::dropEvent(QDropEvent* ev) {
  _drop_hover.reset();
  const QStringList paths = dropped_paths(ev->mimeData());
  if (paths.isEmpty()) {
    ev->ignore();
    update();
    return;
  }
  project::Spread* s = spread();
  project::Cell* c = cell_at(ev->position());
  // A single photo replaces whatever the target holds, while several go through fill_from, which
  // prefers empty frames.
  if (s && c && paths.size() == 1) {
    edit([&] {
      c->photo = paths.front();
      frame(*c);
      sel_cell = c->id;
    });
  } else if (s && c) {
    QStringList rest;
    edit([&] { rest = fill_from(*s, *c, paths); });
    if (!rest.isEmpty()) emit request_add_photos(rest);
  } else {
    emit request_add_photos(paths);
  }
  ev->acceptProposedAction();
  update();
}

// Walks the cells from the target and wraps at the end: with 4 cells and the target at index 2 the
// order is 2, 3, 0, 1. Empty frames are filled first; photos are replaced just when no frame is
// empty. The target must be an element of s.cells, because its index comes from pointer
// subtraction. Returns the paths left over, so 5 photos for 2 empty frames give back 3.
QStringList SpreadCanvas::fill_from(project::Spread& s, const project::Cell& target, const QStringList& paths) {
  const std::size_t at = std::size_t(&target - s.cells.data());
  std::vector<project::Cell*> order, empty;
  for (std::size_t i = 0; i < s.cells.size(); ++i) order.push_back(&s.cells[(at + i) % s.cells.size()]);
  for (project::Cell* c : order)
    if (c->photo.isEmpty()) empty.push_back(c);
  const std::vector<project::Cell*>& targets = empty.empty() ? order : empty;
  const qsizetype n = std::min<qsizetype>(paths.size(), qsizetype(targets.size()));
  for (qsizetype i = 0; i < n; ++i) {
    targets[std::size_t(i)]->photo = paths[i];
    frame(*targets[std::size_t(i)]);
  }
  return paths.mid(n);
}

}  // namespace pagewright
