// Spread canvas: state, geometry, selection, photo previews, face framing and
// print resolution.
#include "pagewright/canvas.h"

#include "common/images.h"
#include "common/prompts.h"
#include "common/thumbs.h"
#include "faces/faces.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/numeric.h"
#include "support/pages.h"
#include "support/reasons.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace pagewright {

namespace {

// Both _photo_pixmap and warm_previews ask the shared image cache for this side. If the two sizes
// differed, warming would not spare the first paint its decoding.
constexpr int PREVIEW_SIDE = 1600;
constexpr int PM_CACHE_MAX = 80;   // more than this many entries: the oldest goes
constexpr int FRAME_REF_W = 2000;  // width of the framing reference
constexpr int DPI_REF_W = 10000;   // width of the resolution reference

// The module-wide preview cache, in insertion order.
struct PixmapCache {
  // The map and the order hold the same paths: whatever adds or drops an entry does so in both.
  // Eviction relies on this when it removes order.front() from the map.
  QHash<QString, QPixmap> map;
  std::deque<QString> order;
  bool hooked = false;

  void clear() {
    map.clear();
    order.clear();
  }
};

PixmapCache& pm_cache() {
  static PixmapCache cache;
  return cache;
}

// Pixmaps must not outlive the window system: the cache is emptied by the
// post routines, which QApplication's destructor runs first.
void clear_pm_cache() { pm_cache().clear(); }

}  // namespace

// The reason is written only when the loader supplies one. A missing file, an exception not
// derived from std::exception and a null pixmap leave `why` as the caller passed it.
std::optional<QPixmap> _photo_pixmap(const QString& path, QString* why) {
  PixmapCache& c = pm_cache();
  // A photo whose file is gone is not shown from memory.
  if (!QFileInfo::exists(path)) {
    // remove() tells whether the path was held, and only then is find() sure to hit; erasing end()
    // would be undefined behaviour.
    if (c.map.remove(path)) c.order.erase(std::find(c.order.begin(), c.order.end(), path));
    return std::nullopt;
  }
  // A hit does not move the path within the order, so eviction goes by time of insertion and not
  // by last use.
  if (const auto it = c.map.constFind(path); it != c.map.constEnd()) return *it;
  // A file the loader could not read is not decoded again until it changes.
  if (std::optional<QString> failed = pixelgate::last_failure(path)) {
    if (why) *why = *failed;
    return std::nullopt;
  }
  QPixmap pm;
  try {
    const QImage shared = pixelgate::cached(path, PREVIEW_SIDE);
    pm = ui::common::pil_to_pixmap(shared.convertToFormat(QImage::Format_RGB888));
  } catch (const std::exception& e) {
    if (why) *why = reasons::text_of(e);
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  if (pm.isNull()) return std::nullopt;
  if (!c.hooked) {
    qAddPostRoutine(&clear_pm_cache);
    c.hooked = true;
  }
  // The check comes before the insertion: with 80 entries nothing goes and the cache grows to 81;
  // with 81 the oldest goes first and the count stays at 81.
  if (int(c.map.size()) > PM_CACHE_MAX && !c.order.empty()) {
    c.map.remove(c.order.front());
    c.order.pop_front();
  }
  c.map.insert(path, pm);
  c.order.push_back(path);
  return pm;
}

QString unshown_text(const QString& path, const QString& why) {
  if (!QFileInfo::exists(path)) return QStringLiteral("Không tìm thấy ảnh\n(đã đổi tên/di chuyển?)");
  // "Không đọc được ảnh: name (reason)" as two lines.
  QString text = why.isEmpty() ? QStringLiteral("Không đọc được ảnh: %1").arg(QFileInfo(path).fileName()) : why;
  // Only the first ": " is split, and only with text before it, so a later one in a file name
  // stays. "Không đọc được ảnh: a.jpg" becomes "Không đọc được ảnh" above "a.jpg".
  const int colon = text.indexOf(QStringLiteral(": "));
  if (colon > 0) text = text.left(colon) + '\n' + text.mid(colon + 2);
  return text;
}

std::vector<QString> photo_pixmap_paths() {
  const PixmapCache& c = pm_cache();
  return {c.order.begin(), c.order.end()};
}

Services::Services()
    : smart_offset([](const QString& path, double w, double h, double zoom, std::optional<double> gutter) {
        return faces::smart_offset(path, w, h, zoom, gutter);
      }),
      effective_dpi([](const QString& path, double w_cm, double h_cm, double zoom) {
        return faces::effective_dpi(path, w_cm, h_cm, zoom);
      }),
      size_of([](const QString& path) { return pixelgate::size_of(path); }),
      edit_text([](QWidget* parent, const QString& title, const QString& label, const QString& text) {
        return ui::common::ask_text(parent, title, label, text, true);
      }) {}

SpreadCanvas::SpreadCanvas(QWidget* parent) : SpreadCanvas(Services(), parent) {}

SpreadCanvas::SpreadCanvas(Services svc, QWidget* parent) : QWidget(parent), services(std::move(svc)) {
  setAcceptDrops(true);
  // Without tracking, Qt sends move events only while a button is held.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // view_rect takes 48 pixels off each dimension, so this minimum leaves it at least 352 × 202 to
  // fit the spread into.
  setMinimumSize(400, 250);
  // Any finished thumbnail may be the one a swap ghost waits for.
  connect(ui::common::ThumbLoader::get(), &ui::common::ThumbLoader::ready, this, [this] { update(); });
  unshown_timer_ = new QTimer(this);
  unshown_timer_->setInterval(1500);
  connect(unshown_timer_, &QTimer::timeout, this, [this] { watch_unshown(); });
}

// No real file has size -1, so a missing file compares unequal even to an empty one, and its
// return is noticed.
std::pair<qint64, qint64> file_stamp(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.exists()) return {-1, 0};
  return {fi.size(), fi.lastModified().toMSecsSinceEpoch()};
}

// The timer stops itself once nothing is unshown or the canvas is hidden, so files are not polled
// needlessly. One changed stamp is enough, because update() repaints the whole widget; _unshown
// itself is not altered here.
void SpreadCanvas::watch_unshown() {
  if (_unshown.isEmpty() || !isVisible()) {
    unshown_timer_->stop();
    return;
  }
  for (auto it = _unshown.cbegin(); it != _unshown.cend(); ++it)
    if (file_stamp(it.key()) != it.value()) {
      update();
      return;
    }
}

// The range is checked on each call because idx can be written from outside without going through
// set_project.
project::Spread* SpreadCanvas::spread() const {
  if (!prj || idx < 0 || idx >= int(prj->spreads.size())) return nullptr;
  return &prj->spreads[std::size_t(idx)];
}

void SpreadCanvas::set_project(project::Project* project, int index) {
  prj = project;
  const int n = prj ? int(prj->spreads.size()) : 0;
  // The outer max wins for an empty project: n - 1 is -1, yet idx becomes 0 and spread() returns
  // nullptr. With 5 spreads, index 7 becomes 4.
  idx = std::max(0, std::min(index, n - 1));
  sel_cell.reset();
  sel_text.reset();
  update();
}

QRectF SpreadCanvas::view_rect() const {
  if (!prj) return {};
  const double aw = width() - 48.0, ah = height() - 48.0;
  const double a = prj->aspect();
  // The tighter dimension decides. A 1048 × 648 widget with aspect 2 has 1000 × 600 available: w =
  // min(1000, 1200) = 1000, h = 500, and the corner lies at (24, 74).
  const double w = std::min(aw, ah * a);
  const double h = w / a;
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

namespace {

// A box of a whole-pixel rendering placed at the view rectangle's corner.
QRectF placed(const QRectF& vr, const render::Box& b) {
  return {vr.left() + b.x0, vr.top() + b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

// A view rectangle's size with the fractions dropped, at least 1 × 1 (a
// renderer asked for an empty rendering has nothing sensible to answer).
std::pair<int, int> whole_size(const QRectF& vr) {
  return {std::max(1, int(vr.width())), std::max(1, int(vr.height()))};
}

}  // namespace

// The renderer lays the cell out in whole pixels; only the corner of the view rectangle keeps its
// fraction.
QRectF SpreadCanvas::cell_rect(const project::Cell& c) const {
  const project::Spread* s = spread();
  if (!s) return {};
  const QRectF vr = view_rect();
  const auto [W, H] = whole_size(vr);
  return placed(vr, render::cell_px(*s, c, W, H));
}

QRectF SpreadCanvas::text_rect(const project::TextItem& t) const {
  if (!prj) return {};
  const QRectF vr = view_rect();
  const auto [W, H] = whole_size(vr);
  return placed(vr, render::text_bbox(t, W, H)).adjusted(-4, -4, 4, 4);
}

project::Cell* SpreadCanvas::cell_at(QPointF pos) const {
  project::Spread* s = spread();
  if (!s) return nullptr;
  // Later cells lie over earlier ones, so the search runs backwards and the first hit is the
  // topmost.
  for (auto it = s->cells.rbegin(); it != s->cells.rend(); ++it)
    if (cell_rect(*it).contains(pos)) return &*it;
  return nullptr;
}

project::TextItem* SpreadCanvas::text_at(QPointF pos) const {
  project::Spread* s = spread();
  if (!s) return nullptr;
  for (auto it = s->texts.rbegin(); it != s->texts.rend(); ++it)
    if (!it->hidden && text_rect(*it).contains(pos)) return &*it;
  return nullptr;
}

// An id that no longer names a cell of the shown spread gives nullptr, just like no selection.
project::Cell* SpreadCanvas::selected_cell() const {
  project::Spread* s = spread();
  return s ? by_id(s->cells, sel_cell) : nullptr;
}

project::TextItem* SpreadCanvas::selected_text() const {
  project::Spread* s = spread();
  return s ? by_id(s->texts, sel_text) : nullptr;
}

// The fixed reference width makes the result independent of the widget's size. A gutter is passed
// only when the cell reaches more than 10 reference pixels past the spine on both sides, as a
// fraction of the cell's width: at aspect 2, a cell from 800 to 1600 gives (1000 - 800) / 800 =
// 0.25.
std::pair<double, double> face_offsets(const Services& services, const project::Spread& s, const project::Cell& c,
                                       double aspect) {
  const int H = int(numeric::round_int(FRAME_REF_W / aspect));
  const render::Box b = render::cell_px(s, c, FRAME_REF_W, H);
  std::optional<double> gutter;
  const double spine = FRAME_REF_W / 2.0;
  if (pages::is_double_page(aspect) && b.x0 < spine - 10 && b.x1 > spine + 10)
    gutter = (spine - b.x0) / std::max(1.0, b.x1 - b.x0);
  return services.smart_offset(c.photo, b.x1 - b.x0, b.y1 - b.y0, 1.0, gutter);
}

void warm_previews(const QStringList& paths) {
  for (const QString& p : paths) {
    // Catching inside the loop lets the remaining photos be warmed after one fails.
    try {
      pixelgate::cached(p, PREVIEW_SIDE);
    } catch (...) {
      // Unreadable: the canvas shows it as missing and tries again itself.
    }
  }
}

void SpreadCanvas::frame(project::Cell& c) {
  // The reset comes first, so each early return below leaves a centred crop. Zoom 1 also matches
  // the zoom face_offsets passes to the service.
  c.zoom = 1.0;
  c.ox = 0.0;
  c.oy = 0.0;
  if (!auto_face || c.photo.isEmpty() || !prj) return;
  const project::Spread* s = spread();
  if (!s) return;
  const auto [ox, oy] = face_offsets(services, *s, c, prj->aspect());
  c.ox = ox;
  c.oy = oy;
}

double SpreadCanvas::cell_dpi(const project::Cell& c) {
  constexpr double NO_PHOTO = 999.0;
  if (c.photo.isEmpty() || !prj) return NO_PHOTO;
  const project::Spread* s = spread();
  if (!s) return NO_PHOTO;
  const double ref_h = DPI_REF_W / prj->aspect();
  const render::Box b = render::cell_px(*s, c, DPI_REF_W, int(numeric::round_int(ref_h)));
  // Reference pixels become centimetres by their share of the page: on a 60 cm wide spread, a cell
  // 2500 pixels wide gives 2500 / 10000 * 60 = 15 cm.
  const double w_cm = (b.x1 - b.x0) / DPI_REF_W * prj->width_cm;
  const double h_cm = (b.y1 - b.y0) / ref_h * prj->height_cm;
  // Rounding lets nearly equal frames share an entry: widths of 15.01 and 15.04 cm both become
  // 15.0. The stored value comes from the unrounded sizes of whichever was asked for first.
  const DpiKey key{c.photo, numeric::round_to(w_cm, 1), numeric::round_to(h_cm, 1), numeric::round_to(c.zoom, 2)};
  // This must precede the look-up, or a remembered value would answer for a missing file. Only
  // this size and zoom is dropped; other entries of the photo stay until they are asked for.
  if (!QFileInfo::exists(c.photo)) {
    // Nothing remembered for a file that is gone: it may come back changed.
    _dpi_cache.erase(key);
    return services.effective_dpi(c.photo, w_cm, h_cm, c.zoom);
  }
  if (const double* v = _dpi_cache.find(key)) return *v;
  return _dpi_cache.put(key, services.effective_dpi(c.photo, w_cm, h_cm, c.zoom));
}

}  // namespace pagewright
