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
#include <QPainter>
#include <QTimer>
#include <QPen>

#include <algorithm>

namespace pagewright {

namespace {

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
  const QImage m = mask.convertToFormat(QImage::Format_Grayscale8);
  QImage out(m.size(), QImage::Format_RGBA8888);
  out.fill(Qt::transparent);
  for (int y = 0; y < m.height(); ++y) {
    const uchar* in = m.constScanLine(y);
    uchar* row = out.scanLine(y);
    for (int x = 0; x < m.width(); ++x) row[4 * x + 3] = in[x];
  }
  return ui::common::pil_to_qimage(out);
}

std::string layers_text(const std::vector<jsonio::Json>& layers) {
  jsonio::Json arr = jsonio::Json::array();
  for (const jsonio::Json& l : layers) arr.push_back(l);
  return jsonio::dump_line(arr);
}

// Runs one step of a paint with its own painter state; a failure skips the
// step and the rest of the paint goes on.
template <class F>
void contained(QPainter& p, F&& step) {
  p.save();
  ui::common::guarded_status(std::forward<F>(step));
  p.restore();
}

// Text wrapped inside the rectangle (a little in from its edges), in a
// smaller font while it does not fit.
void draw_fitted(QPainter& p, const QRectF& r, const QString& text) {
  const QRectF box = r.adjusted(4, 4, -4, -4);
  if (box.width() < 4 || box.height() < 4) return;
  constexpr int flags = Qt::AlignCenter | Qt::TextWordWrap;
  QFont f = p.font();
  for (int i = 0; i < 6; ++i) {
    const QRectF need = QFontMetricsF(f).boundingRect(box, flags, text);
    if (need.width() <= box.width() && need.height() <= box.height()) break;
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

QString badge_text(double dpi) {
  const QString n = QString::number(numeric::round_int(dpi)) + " dpi";
  return dpi < RED_BELOW ? QStringLiteral("⚠ ") + n : n;
}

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
  p.fillRect(rect(), GROUND);
  _unshown.clear();
  const project::Spread* s = spread();
  if (!s) {
    p.setPen(EMPTY_PEN);
    p.drawText(QRectF(rect()), Qt::AlignCenter, EMPTY_TEXT);
    return;
  }
  paint_spread(p, *s);
}

void SpreadCanvas::paint_spread(QPainter& p, const project::Spread& s) {
  const QRectF r = view_rect();
  const int W = int(r.width()), H = int(r.height());
  if (W < 1 || H < 1) return;
  p.fillRect(r.translated(6, 8), SHADOW);
  p.fillRect(r, QColor(s.bg));
  if (!s.bg_photo.isEmpty() || !s.layers.empty()) {
    contained(p, [&] {
      const BgKey key{s.bg, s.bg_photo, layers_text(s.layers), W, H};
      const QPixmap* pm = _bg_cache.find(key);
      if (!pm) {
        const project::Spread bare(s.bg, s.bg_photo, s.layers);
        pm = &_bg_cache.put(key, ui::common::pil_to_pixmap(render::render_spread(*prj, bare, W, false)));
      }
      p.drawPixmap(r.topLeft(), *pm);
    });
  }
  for (const project::Cell& c : s.cells) contained(p, [&] { paint_cell(p, s, c); });
  for (const project::TextItem& t : s.texts) {
    if (t.hidden) continue;
    contained(p, [&] {
      p.drawPixmap(r.topLeft(), _text_pixmap(t, W, H));
      if (sel_text && t.id == *sel_text) {
        p.setPen(QPen(ui::common::ACCENT, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(text_rect(t));
      }
    });
  }
  contained(p, [&] { paint_overlays(p, s, r); });
}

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
      _unshown.insert(c.photo, file_stamp(c.photo));
      if (!unshown_timer_->isActive()) unshown_timer_->start();
    } else if (w > 0 && h > 0) {
      const render::Box b = render::crop_box(pm->width(), pm->height(), w, h, c.zoom, c.ox, c.oy);
      const QRectF src(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
      const std::optional<QImage> mk = !c.mask.isEmpty() ? _shape_img(c.mask, w, h)
                                                         : _mask_img(w, h, s.feather, s.radius);
      if (!mk && !c.flip) {
        p.drawPixmap(cr, *pm, src);
      } else {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHint(QPainter::SmoothPixmapTransform);
        if (c.flip) {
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
    p.drawRect(cr.adjusted(0.5, 0.5, -0.5, -0.5));
    p.drawText(cr, Qt::AlignCenter, DROP_HERE);
  }
  if ((_drop_hover && c.id == *_drop_hover) || (_drag_target && c.id == *_drag_target)) p.fillRect(cr, DROP_FILL);
  if (sel_cell && c.id == *sel_cell) {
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
      const QPixmap thumb = ui::common::ThumbLoader::get()->cache().value(src->photo);
      if (!thumb.isNull() && thumb.width() > 0) {
        p.setOpacity(0.75);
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
  const MaskKey key{w, h, numeric::round_to(feather, 3), numeric::round_to(radius, 3)};
  if (const QImage* hit = _mask_cache.find(key)) return *hit;
  const std::optional<QImage> m = render::_mask(w, h, feather, radius);
  if (!m) return std::nullopt;
  return _mask_cache.put(key, alpha_image(*m));
}

std::optional<QImage> SpreadCanvas::_shape_img(const QString& path, int w, int h) {
  const ShapeKey key{path, w, h};
  if (const QImage* hit = _shape_cache.find(key)) return *hit;
  const std::optional<QImage> m = render::shape_mask(path, w, h);
  if (!m) return std::nullopt;
  return _shape_cache.put(key, alpha_image(*m));
}

QPixmap SpreadCanvas::_text_pixmap(const project::TextItem& t, int W, int H) {
  const TextKey key{t.text, t.size, t.color, t.font, t.bold, t.shadow, t.align, t.png,
                    t.png_w, t.opacity, t.x, t.y, t.wrap, W, H};
  if (const QPixmap* hit = _text_cache.find(key)) return *hit;
  QImage layer(W, H, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  render::draw_text(layer, t, true);
  return _text_cache.put(key, ui::common::pil_to_pixmap(layer));
}

}  // namespace pagewright
