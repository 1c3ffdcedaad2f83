/*
 * Draws a room as three aligned images: plain colours in albedo, and two grey masks that gather
 * shadow strength. A caller sets the wall transform first, because sizes and blur widths come from
 * it, then paints wall, floor and skirting, adds pieces from back to front, and ends with
 * finish(), which blurs and merges the masks and lights the colours. Later paint covers earlier
 * paint, so call order decides what hides what. Positions are mostly wall centimetres with y up,
 * turned into pixels by to_px() or by a painter that carries the wall transform.
 */
#include "room.h"

#include "imaging/compose.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pack {
namespace {

QColor shade(QColor c, double f) {
  return QColor::fromRgbF(std::clamp(c.redF() * f, 0.0, 1.0), std::clamp(c.greenF() * f, 0.0, 1.0),
                          std::clamp(c.blueF() * f, 0.0, 1.0));
}

// Keeps a painter open on one image for as long as the object lives. An image takes one painter at
// a time, so a Pen on a mask must go out of scope before cast() or contact() opens that mask
// again; pens on different images can be open together.
struct Pen {
  explicit Pen(QImage& img) : p(&img) { p.setRenderHint(QPainter::Antialiasing); p.setPen(Qt::NoPen); }
  QPainter p;
};

// Soft cast shadow of a pixel rect, shifted away from the light and down.
void cast(Room& room, const QRectF& r, double dx, double dy, double radius, int alpha = 200) {
  // Despite its name, `alpha` is a grey level: the higher, the stronger the shadow. The paint is
  // opaque, so where two shadows overlap the later one replaces the earlier instead of adding to
  // it.
  Pen pen(room.soft);
  pen.p.setBrush(QColor(alpha, alpha, alpha));
  pen.p.drawRoundedRect(r.translated(dx, dy), radius, radius);
}

// Dark ellipse where something stands on the floor or a top.
void contact(Room& room, QPointF centre, double rx, double ry, int alpha = 230) {
  // Drawn in the mask that finish() blurs less, so the shadow stays close to the foot of the
  // piece. Centre and radii are pixels; callers convert centimetres with px().
  Pen pen(room.tight);
  pen.p.setBrush(QColor(alpha, alpha, alpha));
  pen.p.drawEllipse(centre, rx, ry);
}

// The gradient is pinned to the pixel rect `r`, so it fits shapes drawn without the wall
// transform.
QLinearGradient vertical(const QRectF& r, QColor top, QColor bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

}  // namespace

// A new QImage holds undefined pixels, hence the fills: white colours and zero, meaning no shadow,
// in both masks. The wall is still the identity transform here, so px() returns centimetres
// unchanged until a caller sets it.
Room::Room(int w_, int h_)
    : w(w_), h(h_), albedo(w_, h_, QImage::Format_RGB888), soft(w_, h_, QImage::Format_Grayscale8),
      tight(w_, h_, QImage::Format_Grayscale8) {
  albedo.fill(Qt::white);
  soft.fill(0);
  tight.fill(0);
}

// The negative vertical scale turns y-up centimetres into y-down pixels. With s = 7.5, floor_y =
// 1700 and x0 = 0, the point (200, 120) cm lands on pixel (1500, 800).
void frontal_wall(Room& room, double s, double floor_y, double x0) {
  room.wall = QTransform(s, 0, 0, -s, x0, floor_y);
  room.floor_y = floor_y;
}

// The wall flips y, so the mapped corners come out upside down and normalized() swaps them back.
// Two corners describe the rect fully just while the wall is frontal; under perspective the result
// is an upright box between them.
QRectF to_px(const Room& room, QRectF cm) {
  const QPointF a = room.wall.map(cm.topLeft()), b = room.wall.map(cm.bottomRight());
  return QRectF(a, b).normalized();
}

// Overwrites the whole albedo, so it has to run before the floor, the skirting and the furniture.
void paint_wall(Room& room, QColor colour, unsigned seed) {
  for (int y = 0; y < room.h; ++y) {
    uchar* row = room.albedo.scanLine(y);
    for (int x = 0; x < room.w; ++x) {
      // Plaster: broad blotches and a fine tooth.
      const float n = fbm(x / 260.0f, y / 260.0f, seed, 4) - 0.5f;
      const float t = noise(x / 2.3f, y / 2.3f, seed + 9) - 0.5f;
      const double f = 1.0 + 0.035 * n + 0.018 * t;
      // The clamp comes before the cast because converting an out-of-range double to uchar is
      // undefined.
      row[3 * x] = static_cast<uchar>(std::clamp(colour.red() * f, 0.0, 255.0));
      row[3 * x + 1] = static_cast<uchar>(std::clamp(colour.green() * f, 0.0, 255.0));
      row[3 * x + 2] = static_cast<uchar>(std::clamp(colour.blue() * f, 0.0, 255.0));
    }
  }
}

// Works backwards from pixels: a pixel is divided by its depth to find which plank it lies on, so
// planks widen towards the viewer. With h = 2000 and floor_y = 1700 the vanishing point is at y =
// -100; a 120 px plank at the wall is 140 px wide at the bottom edge, where depth is 2100 / 1800 =
// 1.167.
void paint_floor(Room& room, QColor wood, unsigned seed, double plank_cm, double slope) {
  const double vx = room.w * 0.5, vy = room.floor_y - room.h * 0.9;  // vanishing point
  const double plank = room.px(plank_cm);
  // The highest row a sloping floor line reaches, so no floor pixel is missed. A slope of -0.149
  // across 3000 px lifts it about 224 px above floor_y.
  const double top = room.floor_y - std::abs(slope) * room.w * 0.5;
  for (int y = std::max(0, static_cast<int>(top)); y < room.h; ++y) {
    uchar* row = room.albedo.scanLine(y);
    const double depth = (y - vy) / (room.floor_y - vy);  // 1 at the wall, larger nearer
    for (int x = 0; x < room.w; ++x) {
      const double line = room.floor_y + slope * (x - room.w * 0.5);
      // Pixels above the sloping line keep the wall paint that is already there.
      if (y < line) continue;
      const double u = (x - vx) / depth / plank;  // plank coordinate on the floor
      // floor() and not a plain cast: left of the centre u is negative, and -0.5 must belong to
      // plank -1, or two half planks would merge into one. It also keeps `frac` within 0 to 1.
      const int idx = static_cast<int>(std::floor(u));
      const double along = (y - room.floor_y) / depth;
      const float tone = 0.86f + 0.22f * noise(static_cast<float>(idx) * 7.1f, 0.5f, seed);
      // The plank index shifts the sample, so the grain breaks at a seam instead of running on
      // into the next plank.
      const float grain = fbm(static_cast<float>(u * 9.0), static_cast<float>(along / 90.0 + idx * 13), seed + 3, 4);
      const double frac = u - idx;
      // Dividing by depth cancels the widening of the plank, so the dark edge keeps one pixel
      // width: 0.025 of a 120 px plank is 3 px on either side at any depth.
      const double seam = (frac < 0.025 / depth || frac > 1 - 0.025 / depth) ? 0.62 : 1.0;
      const double f = tone * (0.86 + 0.28 * grain) * seam;
      row[3 * x] = static_cast<uchar>(std::clamp(wood.red() * f, 0.0, 255.0));
      row[3 * x + 1] = static_cast<uchar>(std::clamp(wood.green() * f, 0.0, 255.0));
      row[3 * x + 2] = static_cast<uchar>(std::clamp(wood.blue() * f, 0.0, 255.0));
    }
  }
  // The corner where wall meets floor is darker.
  Pen pen(room.tight);
  // A 5 cm band along the same sloping line as above, drawn in the contact mask so that finish()
  // softens it.
  QPen line(QColor(120, 120, 120), room.px(5));
  pen.p.setPen(line);
  pen.p.drawLine(QPointF(0, room.floor_y - slope * room.w * 0.5), QPointF(room.w, room.floor_y + slope * room.w * 0.5));
}

// Painted through the wall transform, so it follows an angled wall too. The default range runs far
// past a frontal picture on both sides and is clipped by the image.
void skirting(Room& room, QColor colour, double height_cm, double x0_cm, double x1_cm) {
  Pen pen(room.albedo);
  pen.p.setTransform(room.wall);
  const double w = x1_cm - x0_cm;
  pen.p.fillRect(QRectF(x0_cm, 0, w, height_cm), colour);
  // Top edge catching light, then a thin groove below it: for 10 cm these cover 8.8 to 10 and 8.3
  // to 8.8 cm.
  pen.p.fillRect(QRectF(x0_cm, height_cm - 1.2, w, 1.2), shade(colour, 1.05));
  pen.p.fillRect(QRectF(x0_cm, height_cm - 1.7, w, 0.5), shade(colour, 0.82));
}

// Paints nested rects from the outside in, each covering the middle of the one before, and leaves
// the opening as flat paper colour. In these y-up rects top() is the lower edge and bottom() the
// upper one. A negative `light_side` means light from the left.
Quad wall_frame(Room& room, QRectF print_cm, double mat_cm, double moulding_cm, QColor moulding, int light_side) {
  const QRectF print = print_cm;
  const QRectF mat = print.adjusted(-mat_cm, -mat_cm, mat_cm, mat_cm);
  const QRectF outer = mat.adjusted(-moulding_cm, -moulding_cm, moulding_cm, moulding_cm);
  const double dx = -light_side * room.px(1.6), dy = room.px(2.2);
  {
    Pen pen(room.soft);
    pen.p.setTransform(room.wall);
    pen.p.setBrush(QColor(150, 150, 150));
    // The shadow moves away from the light and, with y up, 2.6 cm down the wall.
    pen.p.drawRect(outer.translated(-light_side * 1.8, -2.6));
  }
  {
    Pen pen(room.tight);
    pen.p.setTransform(room.wall);
    pen.p.setBrush(QColor(235, 235, 235));
    // Dividing by px(1) brings the offsets back to centimetres, since this painter already scales:
    // 1.6 * 0.35 = 0.56 cm sideways and 0.77 cm down.
    pen.p.drawRect(outer.translated(dx / room.px(1) * 0.35, -dy / room.px(1) * 0.35));
  }
  Pen pen(room.albedo);
  pen.p.setTransform(room.wall);
  // Moulding with a lit and a shaded bevel.
  pen.p.setBrush(moulding);
  pen.p.drawRect(outer);
  const double b = moulding_cm * 0.35;
  QPainterPath lit, dark;
  lit.addRect(QRectF(outer.left(), outer.bottom() - b, outer.width(), b));  // top edge (y up)
  dark.addRect(QRectF(outer.left(), outer.top(), outer.width(), b));
  QPainterPath side_l, side_r;
  side_l.addRect(QRectF(outer.left(), outer.top(), b, outer.height()));
  side_r.addRect(QRectF(outer.right() - b, outer.top(), b, outer.height()));
  pen.p.setBrush(shade(moulding, 1.25));
  pen.p.drawPath(lit);
  // The bevel on the window's side is lit together with the top one; the opposite side goes dark
  // with the bottom one.
  pen.p.drawPath(light_side < 0 ? side_l : side_r);
  pen.p.setBrush(shade(moulding, 0.7));
  pen.p.drawPath(dark);
  pen.p.drawPath(light_side < 0 ? side_r : side_l);
  // Mat board, and its bevel round the print.
  pen.p.setBrush(QColor(246, 244, 238));
  pen.p.drawRect(mat);
  pen.p.setBrush(QColor(252, 251, 247));
  // The bevel is 12% of the mat but at most half a centimetre: a 5 cm mat gives 0.5, a 4 cm mat
  // 0.48.
  const double bev = std::min(0.5, mat_cm * 0.12);
  pen.p.drawRect(print.adjusted(-bev, -bev, bev, bev));
  pen.p.setBrush(QColor(236, 234, 228));
  pen.p.drawRect(print);
  // Order is top left, top right, bottom right, bottom left, as unit_to() expects; bottom() holds
  // the larger y and so the upper corners. Mapping the corners singly keeps the perspective of an
  // angled wall.
  return {room.wall.map(QPointF(print.left(), print.bottom())), room.wall.map(QPointF(print.right(), print.bottom())),
          room.wall.map(QPointF(print.right(), print.top())), room.wall.map(QPointF(print.left(), print.top()))};
}

// Layers back, seat, arms, then cushions, so the nearer parts cover the farther ones. `x` and `w`
// describe the seat; the arms reach 14 cm beyond it on both sides.
void sofa(Room& room, double x, double w, QColor cloth, QColor cushion) {
  const QRectF back = to_px(room, QRectF(x, 38, w, 50));
  const QRectF seat = to_px(room, QRectF(x, 18, w, 26));
  const QRectF arm_l = to_px(room, QRectF(x - 14, 14, 22, 50));
  const QRectF arm_r = to_px(room, QRectF(x + w - 8, 14, 22, 50));
  // A negative dy moves the shadow up, so it shows as a rim 3 cm above the 88 cm back.
  cast(room, to_px(room, QRectF(x - 14, 8, w + 28, 80)), room.px(2), room.px(-3), room.px(10), 170);
  contact(room, QPointF(to_px(room, QRectF(x, 0, w, 1)).center().x(), room.floor_y + room.px(2)), room.px(w / 2 + 20),
          room.px(5));
  Pen pen(room.albedo);
  const double r = room.px(7);
  pen.p.setBrush(vertical(back, shade(cloth, 1.04), shade(cloth, 0.86)));
  pen.p.drawRoundedRect(back, r, r);
  pen.p.setBrush(vertical(seat, shade(cloth, 1.08), shade(cloth, 0.8)));
  pen.p.drawRoundedRect(seat, r, r);
  for (const QRectF& a : {arm_l, arm_r}) {
    pen.p.setBrush(vertical(a, shade(cloth, 1.0), shade(cloth, 0.78)));
    pen.p.drawRoundedRect(a, r * 1.3, r * 1.3);
  }
  // Seat cushions split, two throw cushions.
  pen.p.setBrush(shade(cloth, 0.7));
  pen.p.drawRect(QRectF(seat.center().x() - room.px(0.4), seat.top() + room.px(2), room.px(0.8), seat.height() * 0.55));
  const QRectF feet = to_px(room, QRectF(x, 0, w, 6));
  pen.p.setBrush(QColor(70, 52, 38));
  pen.p.drawRect(QRectF(feet.left() + room.px(4), feet.top(), room.px(4), feet.height()));
  pen.p.drawRect(QRectF(feet.right() - room.px(8), feet.top(), room.px(4), feet.height()));
  for (int i = 0; i < 2; ++i) {
    const double cx = i == 0 ? x + 26 : x + w - 26;
    QRectF c = to_px(room, QRectF(cx - 22, 42, 44, 40));
    // Tilts the cushion about its own centre. QTransform applies the last call first: the centre
    // goes to the origin, the rotation happens, then it moves back.
    QTransform t;
    t.translate(c.center().x(), c.center().y());
    t.rotate(i == 0 ? -7 : 7);
    t.translate(-c.center().x(), -c.center().y());
    pen.p.save();
    pen.p.setTransform(t);
    QRadialGradient g(c.center() - QPointF(room.px(6), room.px(8)), c.width() * 0.8);
    g.setColorAt(0, shade(cushion, 1.1));
    g.setColorAt(1, shade(cushion, 0.78));
    pen.p.setBrush(g);
    pen.p.drawRoundedRect(c, room.px(9), room.px(9));
    pen.p.restore();
  }
}

// Stands on the floor with its top surface at `hgt`, the base height to give lamps, vases and
// books placed on it later. The height must exceed 26 cm for the drawer fronts to have any size.
void console(Room& room, double x, double w, double hgt, QColor wood) {
  cast(room, to_px(room, QRectF(x, 2, w, hgt)), room.px(2), room.px(-2), room.px(6), 150);
  contact(room, QPointF(to_px(room, QRectF(x, 0, w, 1)).center().x(), room.floor_y + room.px(1.5)), room.px(w / 2 + 6),
          room.px(3.5));
  Pen pen(room.albedo);
  const QRectF top = to_px(room, QRectF(x - 2, hgt - 4, w + 4, 4));
  const QRectF body = to_px(room, QRectF(x, 16, w, hgt - 4 - 16));
  pen.p.setBrush(vertical(body, shade(wood, 0.95), shade(wood, 0.78)));
  pen.p.drawRect(body);
  pen.p.setBrush(shade(wood, 1.12));
  pen.p.drawRect(top);
  // Drawer fronts and handles.
  const int n = std::max(2, static_cast<int>(w / 45));
  for (int i = 0; i < n; ++i) {
    const double dw = (w - 4) / n;
    // Leaves 3 cm of body above and below the front and a 2 cm gap between neighbours.
    const QRectF d = to_px(room, QRectF(x + 2 + i * dw + 1, 19, dw - 2, hgt - 4 - 22));
    pen.p.setBrush(shade(wood, 0.9));
    pen.p.drawRect(d);
    pen.p.setBrush(QColor(190, 160, 100));
    pen.p.drawEllipse(QPointF(d.center().x(), d.top() + d.height() * 0.25), room.px(1.3), room.px(1.3));
  }
  pen.p.setBrush(shade(wood, 0.6));
  for (double lx : {x + 4, x + w - 7}) pen.p.drawRect(to_px(room, QRectF(lx, 0, 3, 16)));
  // A faint line along the top's back edge. A lamp or vase drawn later replaces it with its own
  // stronger contact shadow.
  contact(room, QPointF(top.center().x(), top.top()), top.width() * 0.5, room.px(0.8), 120);
}

// Built from the wall outwards: headboard, mattress, pillows, throw, then the base, which hides
// the throw's lowest 2 cm. The pillows need a width over 40 cm.
void bed(Room& room, double x, double w, QColor headboard, QColor linen, QColor throw_colour) {
  const QRectF head = to_px(room, QRectF(x, 0, w, 125));
  cast(room, head, room.px(2), room.px(-2), room.px(8), 160);
  Pen pen(room.albedo);
  pen.p.setBrush(vertical(head, shade(headboard, 1.05), shade(headboard, 0.85)));
  pen.p.drawRoundedRect(head, room.px(6), room.px(6));
  // Upholstered panels.
  pen.p.setBrush(shade(headboard, 0.82));
  for (int i = 1; i < 6; ++i) {
    const QRectF l = to_px(room, QRectF(x + w * i / 6.0 - 0.3, 48, 0.6, 72));
    pen.p.drawRect(l);
  }
  const QRectF mattress = to_px(room, QRectF(x - 4, 20, w + 8, 36));
  contact(room, QPointF(mattress.center().x(), room.floor_y + room.px(2)), mattress.width() * 0.55, room.px(6));
  pen.p.setBrush(vertical(mattress, shade(linen, 1.05), shade(linen, 0.84)));
  pen.p.drawRoundedRect(mattress, room.px(5), room.px(5));
  for (int i = 0; i < 2; ++i) {
    // Pillows start 4 cm below the mattress top at 56 cm, so no gap shows. A 160 cm bed gets two
    // of 60 cm, 20 cm apart.
    const QRectF pil = to_px(room, QRectF(x + 10 + i * (w / 2), 52, w / 2 - 20, 30));
    QRadialGradient g(pil.center() - QPointF(0, pil.height() * 0.2), pil.width() * 0.6);
    g.setColorAt(0, shade(linen, 1.08));
    g.setColorAt(1, shade(linen, 0.86));
    pen.p.setBrush(g);
    pen.p.drawRoundedRect(pil, room.px(8), room.px(8));
  }
  const QRectF thr = to_px(room, QRectF(x - 6, 6, w + 12, 24));
  pen.p.setBrush(vertical(thr, shade(throw_colour, 1.05), shade(throw_colour, 0.8)));
  pen.p.drawRoundedRect(thr, room.px(4), room.px(4));
  const QRectF base = to_px(room, QRectF(x - 4, 0, w + 8, 8));
  pen.p.setBrush(shade(headboard, 0.6));
  pen.p.drawRect(base);
}

void nightstand(Room& room, double x, QColor wood) { console(room, x, 48, 55, wood); }

// The last parameter is not called `shade` here because that would hide the helper function.
// `base_y` is the height of the surface the lamp stands on.
void lamp(Room& room, double x, double base_y, double hgt, QColor shade_colour) {
  Pen pen(room.albedo);
  const QRectF body = to_px(room, QRectF(x - 7, base_y, 14, hgt * 0.45));
  pen.p.setBrush(vertical(body, QColor(214, 206, 192), QColor(160, 150, 136)));
  pen.p.drawEllipse(body);
  pen.p.setBrush(QColor(120, 110, 96));
  // The rod overlaps both body and shade: for 60 cm the body ends at 27, the rod spans 24 to 39
  // and the shade starts at 36.
  pen.p.drawRect(to_px(room, QRectF(x - 0.6, base_y + hgt * 0.4, 1.2, hgt * 0.25)));
  const QRectF sh = to_px(room, QRectF(x - 18, base_y + hgt * 0.6, 36, hgt * 0.4));
  QPainterPath p;
  p.moveTo(sh.left() + sh.width() * 0.18, sh.top());
  p.lineTo(sh.right() - sh.width() * 0.18, sh.top());
  p.lineTo(sh.right(), sh.bottom());
  p.lineTo(sh.left(), sh.bottom());
  p.closeSubpath();
  pen.p.setBrush(vertical(sh, shade(shade_colour, 1.2), shade(shade_colour, 0.95)));
  pen.p.drawPath(p);
  contact(room, QPointF(body.center().x(), body.bottom()), body.width() * 0.6, room.px(1));
  cast(room, sh.united(body), room.px(3), room.px(1), room.px(6), 110);
}

void floor_lamp(Room& room, double x, QColor shade_colour) {
  Pen pen(room.albedo);
  pen.p.setBrush(QColor(60, 56, 50));
  pen.p.drawRect(to_px(room, QRectF(x - 0.8, 2, 1.6, 140)));
  pen.p.drawEllipse(to_px(room, QRectF(x - 14, 0, 28, 3)));
  // The shade covers 130 to 166 cm and hides the pole's end at 142.
  const QRectF sh = to_px(room, QRectF(x - 22, 130, 44, 36));
  QPainterPath p;
  p.moveTo(sh.left() + sh.width() * 0.15, sh.top());
  p.lineTo(sh.right() - sh.width() * 0.15, sh.top());
  p.lineTo(sh.right(), sh.bottom());
  p.lineTo(sh.left(), sh.bottom());
  p.closeSubpath();
  pen.p.setBrush(vertical(sh, shade(shade_colour, 1.2), shade(shade_colour, 0.92)));
  pen.p.drawPath(p);
  contact(room, QPointF(sh.center().x(), room.floor_y + room.px(0.5)), room.px(16), room.px(2.5));
  cast(room, sh, room.px(4), room.px(2), room.px(8), 110);
}

// Leaves fan out from one point inside the pot, and the pot goes on last to hide where they meet.
// Leaf tips can pass `hgt`, which sets proportions and is no upper limit.
void plant(Room& room, double x, double base_y, double hgt, QColor pot, unsigned seed) {
  const QRectF potr = to_px(room, QRectF(x - hgt * 0.16, base_y, hgt * 0.32, hgt * 0.28));
  contact(room, QPointF(potr.center().x(), potr.bottom()), potr.width() * 0.6, room.px(2.5));
  cast(room, to_px(room, QRectF(x - hgt * 0.35, base_y, hgt * 0.7, hgt)), room.px(5), room.px(1), room.px(20), 120);
  Pen pen(room.albedo);
  // Leaves: long curved blades from the pot's mouth.
  const QPointF root = room.wall.map(QPointF(x, base_y + hgt * 0.27));
  for (int i = 0; i < 26; ++i) {
    const float a = (noise(i * 1.7f, 0.3f, seed) - 0.5f) * 2.4f;
    const float len = static_cast<float>(room.px(hgt * (0.45 + 0.5 * noise(i * 2.3f, 1.1f, seed + 1))));
    const QPointF tip = root + QPointF(std::sin(a) * len, -std::cos(a) * len);
    // Most of the rise but just 0.3 of the sideways reach, so a blade leaves the pot steeply and
    // bends over near its tip.
    const QPointF ctrl = root + QPointF(std::sin(a) * len * 0.3, -len * 0.7);
    const double wdt = room.px(3.2 + 2.5 * noise(i * 0.9f, 2.0f, seed));
    QPainterPath leaf;
    leaf.moveTo(root);
    // The two curves share their ends and differ in control point, giving a blade pointed at both
    // ends and `wdt` thick halfway.
    leaf.quadTo(ctrl + QPointF(-wdt, 0), tip);
    leaf.quadTo(ctrl + QPointF(wdt, 0), root);
    const double g = 0.75 + 0.45 * noise(i * 3.1f, 0.7f, seed + 2);
    pen.p.setBrush(QColor::fromRgbF(0.24 * g, 0.42 * g, 0.27 * g));
    pen.p.drawPath(leaf);
  }
  pen.p.setBrush(vertical(potr, shade(pot, 1.1), shade(pot, 0.8)));
  QPainterPath pp;
  pp.moveTo(potr.topLeft());
  pp.lineTo(potr.topRight());
  pp.lineTo(potr.right() - potr.width() * 0.12, potr.bottom());
  pp.lineTo(potr.left() + potr.width() * 0.12, potr.bottom());
  pp.closeSubpath();
  pen.p.drawPath(pp);
}

// `hgt` is the pottery alone; the stems add about 0.9 of it above the mouth and spread 14 cm to
// either side, so frames nearby must allow for them.
void vase(Room& room, double x, double base_y, double hgt, QColor colour) {
  const QRectF r = to_px(room, QRectF(x - hgt * 0.22, base_y, hgt * 0.44, hgt));
  contact(room, QPointF(r.center().x(), r.bottom()), r.width() * 0.5, room.px(1));
  cast(room, r, room.px(3), room.px(1), room.px(5), 110);
  Pen pen(room.albedo);
  QRadialGradient g(r.center() - QPointF(r.width() * 0.2, r.height() * 0.1), r.width() * 0.8);
  g.setColorAt(0, shade(colour, 1.25));
  g.setColorAt(1, shade(colour, 0.75));
  pen.p.setBrush(g);
  QPainterPath p;
  p.moveTo(r.center().x() - r.width() * 0.16, r.top());
  p.cubicTo(r.left() - r.width() * 0.1, r.top() + r.height() * 0.45, r.left(), r.bottom(), r.center().x(), r.bottom());
  p.cubicTo(r.right(), r.bottom(), r.right() + r.width() * 0.1, r.top() + r.height() * 0.45,
            r.center().x() + r.width() * 0.16, r.top());
  p.closeSubpath();
  pen.p.drawPath(p);
  // A few dry stems.
  QPen stem(QColor(120, 100, 70), room.px(0.5));
  pen.p.setPen(stem);
  for (int i = -2; i <= 2; ++i) {
    const QPointF a(r.center().x(), r.top());
    // The outer stems are shorter: for 28 cm the middle one is 25.2 cm and the outermost 17.2.
    const QPointF b = a + QPointF(room.px(i * 7.0), -room.px(hgt * 0.9 - std::abs(i) * 4));
    pen.p.drawLine(a, b);
    pen.p.setBrush(QColor(200, 180, 140));
    pen.p.drawEllipse(b, room.px(2.2), room.px(1.4));
  }
}

// Stacks three books upwards, `y` carrying the top of one to the next; higher ones tend to be
// narrower and sit a little further right.
void books(Room& room, double x, double base_y, unsigned seed) {
  Pen pen(room.albedo);
  double y = base_y;
  const QColor cols[] = {QColor(110, 40, 50), QColor(40, 52, 80), QColor(200, 190, 170), QColor(90, 110, 90)};
  for (int i = 0; i < 3; ++i) {
    const double t = 3 + 2 * noise(i * 1.3f, 0.2f, seed);
    const double w = 30 - i * 3 + 3 * noise(i * 2.1f, 0.4f, seed);
    const QRectF r = to_px(room, QRectF(x - w / 2 + i * 1.5, y, w, t));
    // The seed rotates the palette: seed 2 takes entries 2, 3 and 0.
    pen.p.setBrush(cols[(i + seed) % 4]);
    pen.p.drawRect(r);
    pen.p.setBrush(QColor(238, 232, 220));
    pen.p.drawRect(r.adjusted(r.width() * 0.03, r.height() * 0.25, -r.width() * 0.5, -r.height() * 0.25));
    y += t;
  }
  contact(room, QPointF(to_px(room, QRectF(x, base_y, 1, 1)).center().x(), to_px(room, QRectF(x, base_y, 1, 1)).bottom()),
          room.px(16), room.px(0.8));
}

// Call once, after the last piece is drawn: the blurs change the masks in place, so a second call
// would soften them twice.
QImage finish(Room& room, const Light& light, unsigned seed) {
  imaging::gaussian_blur(room.soft, room.px(5.0), imaging::Edge::Zero);
  imaging::gaussian_blur(room.tight, room.px(0.9), imaging::Edge::Zero);
  QImage occ(room.w, room.h, QImage::Format_Grayscale8);
  for (int y = 0; y < room.h; ++y) {
    const uchar* a = room.soft.constScanLine(y);
    const uchar* b = room.tight.constScanLine(y);
    uchar* o = occ.scanLine(y);
    // Integer weights round down: soft 200 and tight 230 give 90 + 126 = 216. Two full masks give
    // 114 + 140 = 254, so the sum fits a byte.
    for (int x = 0; x < room.w; ++x) o[x] = static_cast<uchar>(std::min(255, a[x] * 45 / 100 + b[x] * 55 / 100));
  }
  cv::Mat rgb = to_float(room.albedo);
  light_up(rgb, light, occ, 0.55f, seed);
  return to_image(rgb);
}

// Maps (0, 0) to the first corner and (1, 1) to the third, so u runs right and v runs down the
// print. The corners must form a proper quad, or there is no mapping to find.
QTransform unit_to(const Quad& q) {
  QTransform t;
  QPolygonF from, to;
  from << QPointF(0, 0) << QPointF(1, 0) << QPointF(1, 1) << QPointF(0, 1);
  to << q[0] << q[1] << q[2] << q[3];
  QTransform::quadToQuad(from, to, t);
  return t;
}

}  // namespace pack
