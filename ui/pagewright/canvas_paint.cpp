// Spread canvas: painting and the render caches (background, frame masks,
// shape masks, text layers).
#include "pagewright/canvas.h"

#include "common/guard.h"
#include "common/images.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "render/render.h"
#include "support/jsonio.h"
#include "support/numeric.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTimer>
#include <QPen>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace pagewright {

namespace {

// Paints the open spread and keeps the pictures that make repainting cheap. paint_spread works
// from back to front: shadow, background and cells, then selection marks, texts and overlays.
// draw_layer keeps the back part as one image under a key of its inputs; where that is not
// possible, paint_under draws straight to the widget. Most steps run inside contained(), so a
// failing cell or text leaves the others visible. Background, masks and texts have their own
// caches, and the layer key refers to their pictures by cacheKey().
const QColor GROUND("#141518");
const QColor EMPTY_PEN("#8d8a83");
const QColor SHADOW(0, 0, 0, 90);
const QColor MISSING_FILL("#55302f");
const QColor MISSING_PEN("#ffd2cf");
const QColor BADGE_RED(200, 40, 40, 220);
const QColor BADGE_AMBER(200, 140, 20, 210);
const QColor FRAME_FIXED(120, 120, 120, 110);
const QColor FRAME_FREE(0, 0, 0, 40);
const QColor FRAME_PEN("#9a978f");
const QColor DROP_FILL(224, 180, 90, 70);
const QColor SPINE_PEN(255, 255, 255, 70);
const QColor FOOTER_PEN("#6f6c66");

constexpr double AMBER_BELOW = 200, RED_BELOW = 150;
constexpr double BADGE_W = 70, BADGE_H = 18, BADGE_INSET = 4;
constexpr double GHOST_W = 90, GHOST_DX = 45, GHOST_DY = 34;

const QString EMPTY_TEXT = QStringLiteral(
    "Chưa có tờ nào.\nThêm ảnh vào khay rồi bấm “Tạo album tự động” hoặc “+ Tờ mới”.");
const QString DROP_HERE = QStringLiteral("Kéo ảnh vào đây");

// An RGBA image of transparent black whose alpha is the 8-bit mask, ready
// for destination-in composition.
QImage alpha_image(const QImage& mask) {
  // The loop below relies on one byte per pixel, which this conversion ensures.
  const QImage m = mask.convertToFormat(QImage::Format_Grayscale8);
  QImage out(m.size(), QImage::Format_RGBA8888);
  out.fill(Qt::transparent);
  for (int y = 0; y < m.height(); ++y) {
    const uchar* in = m.constScanLine(y);
    uchar* row = out.scanLine(y);
    // Byte 3 of an RGBA8888 pixel is its alpha. The colour bytes can stay zero because
    // destination-in reads just the alpha of its source.
    for (int x = 0; x < m.width(); ++x) row[4 * x + 3] = in[x];
  }
  return ui::common::pil_to_qimage(out);
}

// A fully transparent premultiplied image; its memory comes zeroed from the
// allocator, so pages the item never touches cost nothing.
QImage transparent_image(int w, int h) {
  const qsizetype bpl = qsizetype(w) * 4;
  void* bits = std::calloc(std::size_t(bpl) * std::size_t(h), 1);
  if (!bits) throw std::bad_alloc();
  // The image takes over the buffer and calls free on it when its last copy goes. Four bytes per
  // pixel keep the rows 32-bit aligned, so no padding is needed.
  return QImage(static_cast<uchar*>(bits), w, h, bpl, QImage::Format_ARGB32_Premultiplied, &std::free, bits);
}

bool is(const std::optional<QString>& id, const QString& v) { return id && *id == v; }

std::string layers_text(const std::vector<jsonio::Json>& layers) {
  jsonio::Json arr = jsonio::Json::array();
  for (const jsonio::Json& l : layers) arr.push_back(l);
  return jsonio::dump_line(arr);
}

// Runs one step of a paint with its own painter state; a failure skips the
// step and the rest of the paint goes on.
template <class F>
bool contained(QPainter& p, F&& step) {
  // save and restore enclose the step even when it fails, so a pen, clip or opacity it left behind
  // does not reach the next step.
  p.save();
  const bool ok = ui::common::guarded_status(std::forward<F>(step));
  p.restore();
  return ok;
}

// Text wrapped inside the rectangle (a little in from its edges), in a
// smaller font while it does not fit.
void draw_fitted(QPainter& p, const QRectF& r, const QString& text) {
  const QRectF box = r.adjusted(4, 4, -4, -4);
  if (box.width() < 4 || box.height() < 4) return;
  constexpr int flags = Qt::AlignCenter | Qt::TextWordWrap;
  QFont f = p.font();
  // At most six cuts of 15 percent: 12 pt goes to 10.2, then 8.67, with a floor of 5 points or 6
  // pixels. Text still too large after that is clipped to the rectangle.
  for (int i = 0; i < 6; ++i) {
    const QRectF need = QFontMetricsF(f).boundingRect(box, flags, text);
    if (need.width() <= box.width() && need.height() <= box.height()) break;
    // pointSizeF() is -1 for a font set in pixels, so such a font is scaled through its pixel
    // size.
    if (f.pointSizeF() > 0) f.setPointSizeF(std::max(5.0, f.pointSizeF() * 0.85));
    else f.setPixelSize(std::max(6, int(f.pixelSize() * 0.85)));
  }
  p.setFont(f);
  p.save();
  p.setClipRect(r);
  p.drawText(box, flags, text);
  p.restore();
}

}  // namespace

// The warning sign follows the exact value and the number is rounded, so 149.6 reads "⚠ 150 dpi".
QString badge_text(double dpi) {
  const QString n = QString::number(numeric::round_int(dpi)) + " dpi";
  return dpi < RED_BELOW ? QStringLiteral("⚠ ") + n : n;
}

// idx counts from 0 and is shown from 1. The 'g' format drops trailing zeros, so 30.0 prints as 30
// and 25.4 as 25.4.
QString footer_text(const project::Project& prj, int idx) {
  return QStringLiteral("Tờ %1/%2 · %3×%4 cm")
      .arg(idx + 1)
      .arg(prj.spreads.size())
      .arg(QString::number(prj.width_cm, 'g', 6), QString::number(prj.height_cm, 'g', 6));
}

void SpreadCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // note_unshown fills this again during the paint, so a photo that loads by now drops out of it.
  _unshown.clear();
  const project::Spread* s = spread();
  if (!s) {
    p.fillRect(rect(), GROUND);
    p.setPen(EMPTY_PEN);
    p.drawText(QRectF(rect()), Qt::AlignCenter, EMPTY_TEXT);
    return;
  }
  paint_spread(p, *s);
}

void SpreadCanvas::paint_spread(QPainter& p, const project::Spread& s) {
  const QRectF r = view_rect();
  const int W = int(r.width()), H = int(r.height());
  if (W < 1 || H < 1) {
    p.fillRect(rect(), GROUND);
    return;
  }
  if (draw_layer(p, s, r, W, H)) {
    // The cached layer holds no marks; drawing them here lets a new selection or hover reuse the
    // same image.
    for (const project::Cell& c : s.cells) contained(p, [&] { paint_marks(p, c); });
  } else {
    p.fillRect(rect(), GROUND);
    paint_under(p, s, r, W, H, true);
  }
  for (const project::TextItem& t : s.texts) {
    if (t.hidden) continue;
    contained(p, [&] {
      const QPixmap pm = _text_pixmap(t, W, H);
      // _text_pixmap stores this rectangle together with the pixmap, under the pixmap's
      // cacheKey(). Without an entry the whole layer is drawn.
      const QRect* drawn = _text_drawn.find(pm.cacheKey());
      // Only the part holding the item: the rest is transparent. Scaled
      // (high-density) painting resamples and takes the whole layer.
      if (drawn && p.deviceTransform().type() <= QTransform::TxTranslate) {
        // An empty rectangle has to stay empty: widening it by 2 pixels would make a small part to
        // draw out of nothing.
        const QRect part = drawn->isEmpty() ? QRect() : drawn->adjusted(-2, -2, 2, 2).intersected(pm.rect());
        if (!part.isEmpty()) p.drawPixmap(r.topLeft() + QPointF(part.topLeft()), pm, QRectF(part));
      } else {
        p.drawPixmap(r.topLeft(), pm);
      }
      if (sel_text && t.id == *sel_text) {
        p.setPen(QPen(ui::common::ACCENT, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(text_rect(t));
      }
    });
  }
  contained(p, [&] { paint_overlays(p, s, r); });
}

// Returns false if a step failed, which tells draw_layer not to keep the picture. The &= does not
// short-circuit, so the remaining cells are still painted after a failure.
bool SpreadCanvas::paint_under(QPainter& p, const project::Spread& s, const QRectF& r, int W, int H, bool marks) {
  bool ok = true;
  p.fillRect(r.translated(6, 8), SHADOW);
  p.fillRect(r, QColor(s.bg));
  if (!s.bg_photo.isEmpty() || !s.layers.empty()) {
    ok &= contained(p, [&] {
      if (const QPixmap* pm = bg_picture(s, W, H)) p.drawPixmap(r.topLeft(), *pm);
    });
  }
  for (const project::Cell& c : s.cells)
    ok &= contained(p, [&] {
      paint_cell(p, s, c);
      if (marks) paint_marks(p, c);
    });
  return ok;
}

// Renders a spread that has just the colour, photo and layers, so edits of cells or texts leave
// the cached picture valid. Null means the plain colour fill of paint_under is enough. The pointer
// refers into _bg_cache and is used at once by the callers.
const QPixmap* SpreadCanvas::bg_picture(const project::Spread& s, int W, int H) {
  if (s.bg_photo.isEmpty() && s.layers.empty()) return nullptr;
  const BgKey key{s.bg, s.bg_photo, layers_text(s.layers), W, H};
  if (const QPixmap* pm = _bg_cache.find(key)) return pm;
  const project::Spread bare(s.bg, s.bg_photo, s.layers);
  return &_bg_cache.put(key, ui::common::pil_to_pixmap(render::render_spread(*prj, bare, W, false)));
}

// Direct painting draws marks cell by cell, so a later cell can cover the marks of an earlier one;
// over the cached layer they are drawn after all the cells. The two results differ when a lit or
// chosen cell overlaps a later cell, and then draw_layer must step aside.
bool SpreadCanvas::marks_covered(const project::Spread& s) const {
  for (std::size_t i = 0; i < s.cells.size(); ++i) {
    const project::Cell& c = s.cells[i];
    if (!lit(c) && !is(sel_cell, c.id)) continue;
    // Antialiased edges reach a pixel beyond the rectangle.
    const QRectF near = cell_rect(c).adjusted(-2, -2, 2, 2);
    for (std::size_t j = i + 1; j < s.cells.size(); ++j)
      if (near.intersects(cell_rect(s.cells[j]))) return true;
  }
  return false;
}

// Collects what the back part of the picture depends on, so an equal key means the stored image
// can be shown again. It is built on each paint that tries the layer: a hit still costs the cache
// lookups but saves the drawing. Anything new that paint_under or paint_cell reads must be added
// here, or a stale image will be shown. Returns nothing if the painter does not end in a QImage or
// the collecting fails.
std::optional<SpreadCanvas::LayerKey> SpreadCanvas::layer_key(const QPainter& p, const project::Spread& s,
                                                             const QRectF& r, int W, int H) {
  const auto exact = [](const QRectF& q) { return std::array<double, 4>{q.x(), q.y(), q.width(), q.height()}; };
  LayerKey key;
  // A widget's painter draws into a backing store. The layer copies that store's pixel format,
  // which can be read here just when it is a QImage; the device type test is what makes the cast
  // below valid.
  const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
  if (!target || target->devType() != QInternal::Image) return std::nullopt;
  key.format = static_cast<const QImage*>(target)->format();
  key.size = size();
  key.dpr = p.device()->devicePixelRatio();
  key.dpi_x = p.device()->logicalDpiX();
  key.dpi_y = p.device()->logicalDpiY();
  key.font = p.font();
  key.view = exact(r);
  key.bg = s.bg;
  const bool ok = ui::common::guarded_status([&] {
    // cacheKey() stands in for the pixels: a newly rendered picture has a new one, so nothing is
    // compared pixel by pixel.
    if (const QPixmap* pm = bg_picture(s, W, H)) key.bg_picture = pm->cacheKey();
    for (const project::Cell& c : s.cells) {
      LayerCell lc;
      const QRectF cr = cell_rect(c);
      const int w = int(cr.width()), h = int(cr.height());
      lc.rect = exact(cr);
      lc.photo = c.photo;
      lc.fixed = c.fixed;
      lc.shaped = !c.mask.isEmpty();
      if (!c.photo.isEmpty()) {
        QString why;
        const std::optional<QPixmap> pm = _photo_pixmap(c.photo, &why);
        if (!pm) {
          // The message itself is part of the key, so a changed reason redraws the cell.
          lc.unshown = unshown_text(c.photo, why);
          note_unshown(c.photo);  // the layer may stand in for the cell's paint
        } else {
          lc.preview = pm->cacheKey();
          if (w > 0 && h > 0) {
            const render::Box b = render::crop_box(pm->width(), pm->height(), w, h, c.zoom, c.ox, c.oy);
            lc.src = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
            // The same choice as in paint_cell: a shape mask if the cell names one, else the
            // feather and radius mask. The two places must stay in step.
            const std::optional<QImage> mk = lc.shaped ? _shape_img(c.mask, w, h) : _mask_img(w, h, s.feather, s.radius);
            if (mk) lc.mask = mk->cacheKey();
            lc.flip = c.flip;
          }
        }
        // The badge prints this value, so a change in it has to redraw the layer.
        lc.dpi = cell_dpi(c);
      }
      key.cells.push_back(std::move(lc));
    }
  });
  if (!ok) return std::nullopt;
  return key;
}

bool SpreadCanvas::draw_layer(QPainter& p, const project::Spread& s, const QRectF& r, int W, int H) {
  if (!layer_cache) return false;
  if (marks_covered(s)) return false;
  std::optional<LayerKey> key = layer_key(p, s, r, W, H);
  if (!key) return false;
  if (!_layer || !(_layer->key == *key)) {
    // Dropping the old image first avoids holding two window-sized images at once, and a failure
    // below leaves no outdated layer behind.
    _layer.reset();
    // Drawn exactly as the widget would be: same format, resolution and
    // painter state, so texts and edges come out pixel for pixel alike.
    QImage img(QSize(qRound(width() * key->dpr), qRound(height() * key->dpr)), key->format);
    if (img.isNull()) return false;
    img.setDevicePixelRatio(key->dpr);
    // Dots per metre from dots per inch: 96 / 0.0254 rounds to 3780. Fonts sized in points depend
    // on it.
    img.setDotsPerMeterX(qRound(key->dpi_x / 0.0254));
    img.setDotsPerMeterY(qRound(key->dpi_y / 0.0254));
    bool ok = true;
    {
      // The enclosing block ends this painter before the image is drawn or moved, as an image
      // should not be used while a painter is open on it.
      QPainter lp(&img);
      lp.setRenderHints(p.renderHints());
      lp.setPen(p.pen());
      lp.setBrush(p.brush());
      lp.setFont(p.font());
      lp.fillRect(rect(), GROUND);
      ok = paint_under(lp, s, r, W, H, false);
    }
    if (!ok) {  // shown once; the next paint tries the failed step again
      p.drawImage(QPointF(0, 0), img);
      return true;
    }
    _layer = Layer{std::move(*key), std::move(img)};
  }
  p.drawImage(QPointF(0, 0), _layer->image);
  return true;
}

// Draws one of three things: the photo, a coloured box with the reason it cannot be shown, or a
// dashed empty frame. A frame under one pixel wide or high skips the photo, which also keeps zero
// sizes away from crop_box.
void SpreadCanvas::paint_cell(QPainter& p, const project::Spread& s, const project::Cell& c) {
  const QRectF cr = cell_rect(c);
  const int w = int(cr.width()), h = int(cr.height());
  if (!c.photo.isEmpty()) {
    QString why;
    const std::optional<QPixmap> pm = _photo_pixmap(c.photo, &why);
    if (!pm) {
      p.fillRect(cr, MISSING_FILL);
      p.setPen(MISSING_PEN);
      draw_fitted(p, cr, unshown_text(c.photo, why));
      note_unshown(c.photo);
    } else if (w > 0 && h > 0) {
      const render::Box b = render::crop_box(pm->width(), pm->height(), w, h, c.zoom, c.ox, c.oy);
      const QRectF src(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
      const std::optional<QImage> mk = !c.mask.isEmpty() ? _shape_img(c.mask, w, h)
                                                         : _mask_img(w, h, s.feather, s.radius);
      if (!mk && !c.flip) {
        p.drawPixmap(cr, *pm, src);
      } else {
        // A masked or mirrored photo is composed in an image of its own. Destination-in on the
        // main painter would also cut away the spread behind the photo.
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::SmoothPixmapTransform);
        if (c.flip) {
          // Moves the origin to the right edge, then turns x around: in a frame 300 wide, x = 0
          // lands on 300 and x = 300 on 0.
          ip.translate(img.width(), 0);
          ip.scale(-1, 1);
        }
        ip.drawPixmap(QRectF(0, 0, img.width(), img.height()), *pm, src);
        if (mk) {
          ip.resetTransform();  // the mask is never mirrored
          ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
          ip.drawImage(0, 0, *mk);
        }
        ip.end();
        p.drawImage(cr.topLeft(), img);
      }
    }
    const double d = cell_dpi(c);
    // 180 dpi gets an amber badge, 140 a red one, and 200 or more none.
    if (d < AMBER_BELOW) {
      const QRectF badge(cr.right() - BADGE_INSET - BADGE_W, cr.bottom() - BADGE_INSET - BADGE_H, BADGE_W, BADGE_H);
      p.setPen(Qt::NoPen);
      p.setBrush(d < RED_BELOW ? BADGE_RED : BADGE_AMBER);
      p.drawRoundedRect(badge, 4, 4);
      p.setPen(QColor(Qt::white));
      p.drawText(badge, Qt::AlignCenter, badge_text(d));
      p.setBrush(Qt::NoBrush);
    }
  } else {
    p.fillRect(cr, !c.mask.isEmpty() || c.fixed ? FRAME_FIXED : FRAME_FREE);
    p.setPen(QPen(FRAME_PEN, 1, Qt::DashLine));
    // Half a pixel inwards keeps the one-pixel outline inside the frame.
    p.drawRect(cr.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawText(cr, Qt::AlignCenter, DROP_HERE);
  }
}

bool SpreadCanvas::lit(const project::Cell& c) const { return is(_drop_hover, c.id) || is(_drag_target, c.id); }

void SpreadCanvas::note_unshown(const QString& photo) {
  // The stamp records the state of the file at the moment it could not be shown. The timer is
  // started just when idle, since start() on a running timer would begin its wait again with each
  // paint.
  _unshown.insert(photo, file_stamp(photo));
  if (!unshown_timer_->isActive()) unshown_timer_->start();
}

void SpreadCanvas::paint_marks(QPainter& p, const project::Cell& c) {
  const bool drop = lit(c), chosen = is(sel_cell, c.id);
  if (!drop && !chosen) return;
  const QRectF cr = cell_rect(c);
  if (drop) p.fillRect(cr, DROP_FILL);
  if (chosen) {
    p.setPen(QPen(ui::common::ACCENT, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cr.adjusted(1, 1, -1, -1));
  }
}

void SpreadCanvas::paint_overlays(QPainter& p, const project::Spread& s, const QRectF& r) {
  if (show_guides && prj->double_page()) {
    p.setPen(QPen(SPINE_PEN, 1, Qt::DashLine));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
  }
  if (_mode == Mode::swap && _press) {
    const project::Cell* src = by_id(s.cells, _press->cell);
    if (src && !src->photo.isEmpty()) {
      // The ghost under the pointer uses the thumbnail already in the loader's cache; if there is
      // none, the drag goes on without a ghost.
      const QPixmap thumb = ui::common::ThumbLoader::get()->cache().value(src->photo);
      if (!thumb.isNull() && thumb.width() > 0) {
        p.setOpacity(0.75);
        // Keeps the proportions of the thumbnail: 300×200 becomes 90×60.
        const QSizeF size(GHOST_W, GHOST_W * thumb.height() / thumb.width());
        p.drawPixmap(QRectF(_press->cur - QPointF(GHOST_DX, GHOST_DY), size), thumb, QRectF(thumb.rect()));
        p.setOpacity(1.0);
      }
    }
  }
  p.setPen(FOOTER_PEN);
  p.drawText(QRectF(r.left(), r.bottom() + 2, r.width(), 20), Qt::AlignCenter, footer_text(*prj, idx));
}

std::optional<QImage> SpreadCanvas::_mask_img(int w, int h, double feather, double radius) {
  // Feather and radius values that agree to three decimals share an entry. A missing mask is not
  // stored, so render::_mask is asked again next time.
  const MaskKey key{w, h, numeric::round_to(feather, 3), numeric::round_to(radius, 3)};
  if (const QImage* hit = _mask_cache.find(key)) return *hit;
  const std::optional<QImage> m = render::_mask(w, h, feather, radius);
  if (!m) return std::nullopt;
  return _mask_cache.put(key, alpha_image(*m));
}

// Without a mask the result is empty and is not cached; paint_cell then draws the photo as a full
// rectangle.
std::optional<QImage> SpreadCanvas::_shape_img(const QString& path, int w, int h) {
  const ShapeKey key{path, w, h};
  if (const QImage* hit = _shape_cache.find(key)) return *hit;
  const std::optional<QImage> m = render::shape_mask(path, w, h);
  if (!m) return std::nullopt;
  return _shape_cache.put(key, alpha_image(*m));
}

QPixmap SpreadCanvas::_text_pixmap(const project::TextItem& t, int W, int H) {
  // The position is part of the key because the layer is as large as the view, so moving a text
  // renders a new layer. Selection is left out, as its outline is drawn separately.
  const TextKey key{t.text, t.size, t.color, t.font, t.bold, t.shadow, t.align, t.png,
                    t.png_w, t.opacity, t.x, t.y, t.wrap, W, H};
  if (const QPixmap* hit = _text_cache.find(key)) return *hit;
  QImage layer = transparent_image(W, H);
  const QRect drawn = render::draw_text(layer, t, true);
  const QPixmap& pm = _text_cache.put(key, ui::common::pil_to_pixmap(layer));
  // pm refers to the stored pixmap, and copies of a pixmap share its cacheKey(), so paint_spread
  // finds this rectangle with the copy it receives.
  _text_drawn.put(pm.cacheKey(), drawn);
  return pm;
}

}  // namespace pagewright
