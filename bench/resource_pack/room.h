#pragma once
// Room drawing: a wall with plaster texture, a wooden floor in perspective,
// furniture, frames, canvases and albums, with their shadows kept in two
// masks (soft cast shadows, tight contact shadows) until the room is lit.
#include "kit.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <array>
#include <vector>

namespace pack {

using Quad = std::array<QPointF, 4>;  // TL, TR, BR, BL

struct Room {
  Room(int w, int h);
  int w, h;
  QImage albedo;  // RGB888, colours as drawn before light
  QImage soft;    // Grayscale8 cast shadows, blurred wide
  QImage tight;   // Grayscale8 contact shadows, blurred a little
  // Wall plane: centimetres (x right, y up from the floor) to pixels.
  QTransform wall;
  double floor_y = 0;  // the floor line in pixels

  double px(double cm) const { return cm * wall.m11(); }
};

// A frontal wall: `px_per_cm`, the floor line at `floor_y`, x = 0 cm at `x0`.
void frontal_wall(Room& room, double px_per_cm, double floor_y, double x0);
void paint_wall(Room& room, QColor colour, unsigned seed);
// The floor line runs through floor_y at the image's centre with `slope`
// pixels per pixel (a wall seen at an angle).
void paint_floor(Room& room, QColor wood, unsigned seed, double plank_cm = 16, double slope = 0);
void skirting(Room& room, QColor colour, double height_cm = 10, double x0_cm = -1000, double x1_cm = 3000);

// A picture frame on the wall: the print `print_cm` (x, y of its lower-left
// corner, width, height in wall cm) inside a mat of `mat_cm` and a moulding
// of `moulding_cm`. Returns the print's opening in pixels.
Quad wall_frame(Room& room, QRectF print_cm, double mat_cm, double moulding_cm, QColor moulding, int light_side);

// Furniture, all in wall centimetres in front of the wall.
void sofa(Room& room, double x_cm, double width_cm, QColor cloth, QColor cushion);
void console(Room& room, double x_cm, double width_cm, double height_cm, QColor wood);
void bed(Room& room, double x_cm, double width_cm, QColor headboard, QColor linen, QColor throw_colour);
void nightstand(Room& room, double x_cm, QColor wood);
void lamp(Room& room, double x_cm, double base_y_cm, double height_cm, QColor shade);
void floor_lamp(Room& room, double x_cm, QColor shade);
void plant(Room& room, double x_cm, double base_y_cm, double height_cm, QColor pot, unsigned seed);
void vase(Room& room, double x_cm, double base_y_cm, double height_cm, QColor colour);
void books(Room& room, double x_cm, double base_y_cm, unsigned seed);

// The pixel rectangle of wall cm.
QRectF to_px(const Room& room, QRectF cm);

// Lights the room and returns the finished photograph.
QImage finish(Room& room, const Light& light, unsigned seed);

// The unit square mapped onto a quad (print u, v to scene pixels).
QTransform unit_to(const Quad& q);

}  // namespace pack
