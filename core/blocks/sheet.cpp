/*
 * Collects filled and stroked vector paths, then paints them in one go into an image just large
 * enough to hold them. Marks may lie at negative coordinates: image takes the union of their
 * bounds, shifts it into view and paints in the order added, so later marks cover earlier ones.
 * Text becomes outlines in the same list. The shape functions only return paths, which show
 * nothing until given to fill or stroke.
 */
#include "blocks/sheet.h"

#include "support/fontfiles.h"
#include "support/paths.h"

#include <QPainter>
#include <QTransform>

#include <array>
#include <cmath>
#include <numbers>

namespace blocks::kit {

namespace {

QString font_file(const QStringList& names) {
  return paths::first_installed_font(names).value_or(paths::default_font(false));
}

// The Face value is the index, so the entries must stay in the order of that enum. The fonts are
// looked up once, on the first call.
const QString& file_of(Face which) {
  static const std::array<QString, 4> files = {
      font_file({"texgyrechorus-mediumitalic", "EBGaramond12-Italic"}),
      font_file({"EBGaramond12-Regular", "texgyrepagella-regular"}),
      font_file({"EBGaramond12-Italic", "texgyrepagella-italic"}),
      font_file({"texgyreadventor-regular", "NotoSans-Regular", "DejaVuSans"}),
  };
  return files[static_cast<size_t>(which)];
}

QPointF bezier(QPointF a, QPointF c1, QPointF c2, QPointF b, double t) {
  const double u = 1.0 - t;
  return u * u * u * a + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * b;
}

QPointF normal_of(QPointF d) {
  const double len = std::hypot(d.x(), d.y());
  return len > 0 ? QPointF(-d.y() / len, d.x() / len) : QPointF(0, 0);
}

}  // namespace

QFont face(Face which, double px, double spacing) {
  const int size = std::max(1, static_cast<int>(std::lround(px)));
  QFont f = fontfiles::first_face(file_of(which), size).value_or(QFont());
  f.setPixelSize(size);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  if (spacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return f;
}

// Width 0 is the mark of a fill: image fills such a path, and bounds adds no margin to it.
void Sheet::fill(const QPainterPath& path, const QColor& colour) { marks_.push_back({path, colour, 0.0}); }

void Sheet::stroke(const QPainterPath& path, const QColor& colour, double width) {
  marks_.push_back({path, colour, width});
}

QRectF Sheet::measure(const QString& text, const QFont& font) {
  QPainterPath p;
  p.addText(0, 0, font, text);
  return p.boundingRect();
}

QRectF Sheet::text(const QString& text, const QFont& font, double cx, double baseline, const QColor& colour,
                   Qt::Alignment align) {
  QPainterPath p;
  p.addText(0, 0, font, text);
  const QRectF r = p.boundingRect();
  // Blank text has no outline: nothing is added, but the caller still gets the position as an
  // empty box.
  if (r.isEmpty()) return QRectF(cx, baseline, 0, 0);
  // Aligns the drawn outline, not the font's advance. Ink from 2 to 42 with cx 100 moves by 78
  // when centred, by 98 with AlignLeft and by 58 with AlignRight.
  double dx = cx - r.center().x();
  if (align & Qt::AlignLeft) dx = cx - r.left();
  if (align & Qt::AlignRight) dx = cx - r.right();
  p.translate(dx, baseline);
  fill(p, colour);
  return r.translated(dx, baseline);
}

QRectF Sheet::bounds() const {
  QRectF all;
  for (const Mark& m : marks_) {
    // A pen reaches half its width to each side of the path, so a stroke of 4 grows the box by 2
    // all round.
    const QRectF r = m.path.boundingRect().adjusted(-m.width / 2, -m.width / 2, m.width / 2, m.width / 2);
    all = all.isNull() ? r : all.united(r);
  }
  return all;
}

QImage Sheet::image(double pad) const {
  const QRectF r = bounds();
  // Rounded up so that a part pixel is not cut off: 100.2 wide with a pad of 4 needs 109.
  const int w = static_cast<int>(std::ceil(r.width() + 2 * pad));
  const int h = static_cast<int>(std::ceil(r.height() + 2 * pad));
  QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(pad - r.left(), pad - r.top());
  for (const Mark& m : marks_) {
    if (m.width <= 0) {
      p.fillPath(m.path, m.colour);
    } else {
      p.setPen(QPen(m.colour, m.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(m.path);
    }
  }
  p.end();
  return img;
}

QPainterPath line(QPointF a, QPointF b) {
  QPainterPath p(a);
  p.lineTo(b);
  return p;
}

// Both edges share their ends and bow apart between them, so the shape tapers to points. Moving
// the controls by 0.66 of the thickness moves each edge's middle by three quarters of that, about
// 0.5, so the middle is close to `thickness` wide.
QPainterPath swash(QPointF a, QPointF c1, QPointF c2, QPointF b, double thickness) {
  const QPointF n = normal_of(b - a) * (thickness * 0.66);
  QPainterPath p(a);
  p.cubicTo(c1 + n, c2 + n, b);
  p.cubicTo(c2 - n, c1 - n, a);
  p.closeSubpath();
  return p;
}

QPainterPath diamond(QPointF c, double r) {
  QPainterPath p(c + QPointF(0, -r));
  p.lineTo(c + QPointF(r * 0.7, 0));
  p.lineTo(c + QPointF(0, r));
  p.lineTo(c + QPointF(-r * 0.7, 0));
  p.closeSubpath();
  return p;
}

QPainterPath circle(QPointF c, double r) {
  QPainterPath p;
  p.addEllipse(c, r, r);
  return p;
}

QPainterPath heart(QPointF c, double s) {
  QPainterPath p(c + QPointF(0, 0.38 * s));
  p.cubicTo(c + QPointF(-0.62 * s, -0.02 * s), c + QPointF(-0.34 * s, -0.56 * s), c + QPointF(0, -0.22 * s));
  p.cubicTo(c + QPointF(0.34 * s, -0.56 * s), c + QPointF(0.62 * s, -0.02 * s), c + QPointF(0, 0.38 * s));
  p.closeSubpath();
  return p;
}

QPainterPath leaf(QPointF base, double angle_deg, double length, double width) {
  QPainterPath p(QPointF(0, 0));
  p.cubicTo(QPointF(length * 0.3, -width), QPointF(length * 0.75, -width * 0.8), QPointF(length, 0));
  p.cubicTo(QPointF(length * 0.75, width * 0.8), QPointF(length * 0.3, width), QPointF(0, 0));
  p.closeSubpath();
  QTransform t;
  // Qt applies the last call first to the points: the leaf turns about its own base at the origin,
  // then moves into place.
  t.translate(base.x(), base.y());
  t.rotate(angle_deg);
  return t.map(p);
}

QPainterPath flourish(QPointF c, double w, double th) {
  QPainterPath p;
  // Qt's default odd-even rule would leave places covered by two parts empty.
  p.setFillRule(Qt::WindingFill);
  for (const double s : {-1.0, 1.0}) {
    auto at = [&](double x, double y) { return c + QPointF(s * x * w, y * w); };
    p.addPath(swash(at(0.03, 0.0), at(0.16, -0.09), at(0.3, 0.07), at(0.5, -0.005), th));
    p.addPath(swash(at(0.05, 0.012), at(0.13, 0.07), at(0.21, 0.01), at(0.15, -0.035), th * 0.6));
    p.addPath(circle(at(0.5, -0.005), th * 0.45));
  }
  p.addPath(diamond(c, th * 1.9));
  return p;
}

QPainterPath sprig(QPointF base, double length, double angle_deg, int leaves, double bend) {
  const QPointF a(0, 0), c1(length * 0.35, -bend * length * 0.16), c2(length * 0.7, -bend * length * 0.2),
      b(length, -bend * length * 0.08);
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  p.addPath(swash(a, c1, c2, b, length * 0.018));
  const double leaf_len = length * 0.2;
  for (int i = 0; i < leaves; ++i) {
    // Spreads the leaf pairs over the curve's parameter: five give 0.18, 0.365, 0.55, 0.735 and
    // 0.92. The max keeps a single pair, at 0.18, from dividing by zero.
    const double t = 0.18 + 0.74 * i / std::max(1, leaves - 1);
    const QPointF at = bezier(a, c1, c2, b, t);
    const QPointF d = bezier(a, c1, c2, b, std::min(1.0, t + 0.01)) - at;
    const double dir = std::atan2(d.y(), d.x()) * 180.0 / std::numbers::pi;
    const double shrink = 1.0 - 0.35 * t;
    p.addPath(leaf(at, dir - 38, leaf_len * shrink, leaf_len * 0.32 * shrink));
    p.addPath(leaf(at, dir + 38, leaf_len * shrink, leaf_len * 0.32 * shrink));
  }
  // Looks back from the tip for its direction, since the stem ends at 1.
  const QPointF end = bezier(a, c1, c2, b, 1.0), before = bezier(a, c1, c2, b, 0.98);
  p.addPath(leaf(end, std::atan2(end.y() - before.y(), end.x() - before.x()) * 180.0 / std::numbers::pi,
                 leaf_len * 0.8, leaf_len * 0.26));
  QTransform t;
  t.translate(base.x(), base.y());
  t.rotate(angle_deg);
  return t.map(p);
}

}  // namespace blocks::kit
