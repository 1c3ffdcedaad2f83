/*
 * Renders the preview scenes and writes, for each print size, a light map and a profile entry
 * beside a room photo. Every scene follows the same path: paint the setting, check that the props
 * stay clear of the print area, light it with finish(), sample the same light across the print's
 * quad, and hand the result to a Folder, which writes the images and finally profile.json. Photo
 * and light map must share one light and one quad, or a print laid into the opening would not
 * match the room. A prop in the way throws and ends the run.
 */
#include "scenes.h"

#include "room.h"
#include "support/jsonio.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace pack {
namespace {

// The height keeps the print's ratio: 90x60 gives 320 rows, 60x90 gives 720.
constexpr int MAP_W = 480;  // light map width; its height follows the print

// The key names the files and the profile entry, so it has to be unique within a scene; a repeat
// would overwrite the earlier one.
struct Size {
  QString key;            // "90x60"
  double w_cm, h_cm;      // print size
};

// One rendered result: the lit photo, the print's corners in its pixels, and the light falling
// across the print.
struct Shot {
  QImage photo;
  Quad quad;
  cv::Mat light;
};

// Frame shading on the print: the mat's bevel shades the edges facing away
// from the window and the top edge a little.
std::function<float(float, float)> bevel(int light_side, double w_cm, double h_cm) {
  // Captures by value, because the function outlives this call. Distances are turned into
  // centimetres, so the shaded rim is equally wide on a small and a large print: at the top edge
  // it takes 16%, half a centimetre lower about 6%.
  return [=](float u, float v) {
    // Distance from the window's side, where the moulding throws its shadow inwards; the far edge
    // gains a little light instead.
    const float from_lit = light_side < 0 ? u : 1.0f - u;
    const float far = 1.0f - from_lit;
    const float ex = static_cast<float>(w_cm), ey = static_cast<float>(h_cm);
    float f = 1.0f - 0.16f * std::exp(-v * ey / 0.5f);
    f *= 1.0f - 0.12f * std::exp(-from_lit * ex / 0.4f);
    f *= 1.0f + 0.03f * std::exp(-far * ex / 0.4f) - 0.02f;
    return f;
  };
}

// Describes a frontal room with one frame. The defaults show a wall 400 cm wide (3000 / 7.5) with
// about 227 cm above the floor line. The light carries its own picture size, which has to agree
// with `w` and `h`.
struct FrameRoom {
  QString id;
  int w = 3000, h = 2000;
  double px_per_cm = 7.5, floor_y = 1700, x0 = 0;
  QColor wall, floor, skirt{238, 234, 226}, moulding;
  double mat_cm = 5, moulding_cm = 2.6;
  WindowLight light;
  // These place the print itself; mat and moulding extend beyond it on all sides.
  double centre_cm = 200, bottom_cm = 120;  // print centre x, print bottom y
  std::function<void(Room&)> furnish;
  unsigned seed = 1;
  std::vector<Size> sizes;
};

// Pixels that the furniture changed (between `bare` and `furnished`) inside
// `area`: the opening and its frame must stand clear of every piece.
long covered(const QImage& bare, const QImage& furnished, const QPainterPath& area) {
  // Both images must be RGB888 and of equal size, since the loop reads three bytes per pixel at
  // the same offsets. The mask is drawn without antialiasing, so a pixel is plainly in or out.
  // Shadows live in separate masks and are not counted.
  QImage mask(bare.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(area);
  }
  long n = 0;
  for (int y = 0; y < bare.height(); ++y) {
    const uchar* a = bare.constScanLine(y);
    const uchar* b = furnished.constScanLine(y);
    const uchar* m = mask.constScanLine(y);
    for (int x = 0; x < bare.width(); ++x)
      if (m[x] && (a[3 * x] != b[3 * x] || a[3 * x + 1] != b[3 * x + 1] || a[3 * x + 2] != b[3 * x + 2])) ++n;
  }
  return n;
}

// Zero passes; a single changed pixel stops the run. Sizes already written stay on disk, but the
// scene's profile is not written, as that happens after its last size.
void keep_clear(const QString& id, const Size& s, long n) {
  if (n > 0)
    throw std::runtime_error(id.toStdString() + " " + s.key.toStdString() + ": the opening covers " +
                             std::to_string(n) + " pixels of furniture");
}

// Clearance kept between a frame and the furniture, in cm.
constexpr double CLEARANCE_CM = 3;

// The order matters: the bare room is copied before the furniture, and the check runs before the
// frame is painted, or the frame's own pixels would count as obstacles. The frame then goes over
// everything, which is why overlap must be ruled out first.
Shot shoot_frame(const FrameRoom& d, const Size& s) {
  Room room(d.w, d.h);
  frontal_wall(room, d.px_per_cm, d.floor_y, d.x0);
  paint_wall(room, d.wall, d.seed);
  paint_floor(room, d.floor, d.seed + 5);
  skirting(room, d.skirt);
  const QImage bare = room.albedo.copy();
  if (d.furnish) d.furnish(room);
  // For the 90x60 print at centre 200 and bottom 118 this is x 155 to 245, y 118 to 178. With a
  // rim of 5 + 2.6 + 3 = 10.6 cm the area checked is x 144.4 to 255.6 and y 107.4 to 188.6.
  const QRectF print(d.centre_cm - s.w_cm / 2, d.bottom_cm, s.w_cm, s.h_cm);
  const double rim = d.mat_cm + d.moulding_cm + CLEARANCE_CM;
  QPainterPath frame;
  frame.addRect(to_px(room, print.adjusted(-rim, -rim, rim, rim)));
  keep_clear(d.id, s, covered(bare, room.albedo, frame));
  Shot shot;
  shot.quad = wall_frame(room, print, d.mat_cm, d.moulding_cm, d.moulding, d.light.side);
  shot.photo = finish(room, d.light, d.seed + 11);
  const int mh = std::max(1, static_cast<int>(std::lround(MAP_W * s.h_cm / s.w_cm)));
  // Uses the quad that wall_frame() returned, so the map lines up with the opening in the photo.
  shot.light = light_map(d.light, unit_to(shot.quad), MAP_W, mh, bevel(d.light.side, s.w_cm, s.h_cm));
  return shot;
}

// Gives [x, y] pairs in the quad's own order, starting top left, rounded to hundredths of a pixel.
jsonio::Json quad_json(const Quad& q) {
  jsonio::Json a = jsonio::Json::array();
  for (const QPointF& p : q) a.push_back({std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100});
  return a;
}

// Collects one scene's output. The directory must exist before add(), and close() comes once after
// the last add(), since it writes the entries gathered so far.
struct Folder {
  QString dir;
  jsonio::Json kho = jsonio::Json::object();
  int count = 0;
  void add(const Size& s, const Shot& shot, const QString& photo_name, bool write_photo = true) {
    // Skipped when several sizes share a photo; the entry below still names it.
    if (write_photo) write_jpg(shot.photo, dir + "/" + photo_name, 88);
    const QString light_name = "sang_" + s.key + ".png";
    write_png(shot.light, dir + "/" + light_name);
    jsonio::Json e = jsonio::Json::object();
    e["anh"] = photo_name.toStdString();
    e["long_khung"] = quad_json(shot.quad);
    e["ban_do_sang"] = light_name.toStdString();
    e["kho_cm"] = {s.w_cm, s.h_cm};
    kho[s.key.toStdString()] = e;
    ++count;
  }
  void close() {
    jsonio::Json top = jsonio::Json::object();
    top["kho"] = kho;
    jsonio::write_indented(dir + "/profile.json", top);
  }
};

// Renders the room afresh for each size, because the frame is part of the photo. Returns the
// number of sizes written.
int frame_scene(const QString& root, const FrameRoom& d) {
  Folder f{root + "/" + d.id};
  QDir().mkpath(f.dir);
  for (const Size& s : d.sizes) {
    f.add(s, shoot_frame(d, s), s.key + ".jpg");
    std::printf("  %s %s\n", qPrintable(d.id), qPrintable(s.key));
  }
  f.close();
  return f.count;
}

// A side of -1 puts the window on the left, 1 on the right. Scenes with another picture size must
// pass it here.
WindowLight window(int side, float x0, float x1, int w = 3000, int h = 2000) {
  WindowLight l;
  l.width = w;
  l.height = h;
  l.side = side;
  l.patch_x0 = x0;
  l.patch_x1 = x1;
  return l;
}

// ---- open album on a table, seen from above --------------------------------

void table_top(Room& room, QColor wood, unsigned seed) {
  // Planks run across the picture, 330 rows each, with a 3-row dark seam at the start. Dividing x
  // by 420 and y by 14 stretches the grain thirty times along the plank.
  for (int y = 0; y < room.h; ++y) {
    uchar* row = room.albedo.scanLine(y);
    for (int x = 0; x < room.w; ++x) {
      const int plank = y / 330;
      const float tone = 0.88f + 0.2f * noise(plank * 5.3f, 0.2f, seed);
      const float grain = fbm(x / 420.0f + plank * 31, y / 14.0f, seed + 2, 5);
      const double seam = (y % 330 < 3) ? 0.55 : 1.0;
      const double f = tone * (0.82 + 0.34 * grain) * seam;
      row[3 * x] = static_cast<uchar>(std::clamp(wood.red() * f, 0.0, 255.0));
      row[3 * x + 1] = static_cast<uchar>(std::clamp(wood.green() * f, 0.0, 255.0));
      row[3 * x + 2] = static_cast<uchar>(std::clamp(wood.blue() * f, 0.0, 255.0));
    }
  }
}

// Takes page units, so values below 0 or above 1 give a margin round the pages that keeps their
// perspective.
QPolygonF quad_poly(const QTransform& t, double u0, double v0, double u1, double v1) {
  QPolygonF p;
  p << t.map(QPointF(u0, v0)) << t.map(QPointF(u1, v0)) << t.map(QPointF(u1, v1)) << t.map(QPointF(u0, v1));
  return p;
}

// Draws round the origin and lets the painter move and turn it; save and restore keep that from
// affecting the next shape. Expects the caller to have switched the outline off.
void petal(QPainter& p, QPointF c, double r, double angle, QColor col) {
  p.save();
  p.translate(c);
  p.rotate(angle);
  QRadialGradient g(QPointF(-r * 0.3, -r * 0.2), r * 1.3);
  g.setColorAt(0, col.lighter(118));
  g.setColorAt(1, col.darker(125));
  p.setBrush(g);
  QPainterPath path;
  path.moveTo(0, -r);
  path.cubicTo(r * 1.1, -r * 0.8, r * 0.9, r * 0.9, 0, r);
  path.cubicTo(-r * 0.9, r * 0.9, -r * 1.1, -r * 0.8, 0, -r);
  p.drawPath(path);
  p.restore();
}

// `pages` is the open spread in pixels, from top left clockwise. All sizes share that quad and one
// photo, so they should have the same ratio, as 60x30 and 50x25 do.
int album_scene(const QString& root, const QString& id, QColor wood, QColor cover, const Quad& pages,
                const std::vector<Size>& sizes, unsigned seed) {
  Room room(3000, 2000);
  // No wall or floor here: the transform just supplies px(), so finish() blurs with 5 cm = 140 px
  // and 0.9 cm = 25 px.
  room.wall = QTransform::fromScale(28, 28);  // ~28 px per cm on the table
  table_top(room, wood, seed);
  const QTransform t = unit_to(pages);
  {
    QPainter p(&room.soft);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 235));
    p.drawPolygon(quad_poly(t, -0.02, -0.03, 1.02, 1.06).translated(40, 55));
  }
  {
    QPainter p(&room.tight);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPolygon(quad_poly(t, -0.015, -0.02, 1.015, 1.05).translated(6, 10));
  }
  QPainter p(&room.albedo);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(cover);
  p.drawPolygon(quad_poly(t, -0.015, -0.025, 1.015, 1.045));
  // Page block edges along the bottom, fine lines of paper.
  p.setBrush(QColor(236, 230, 218));
  p.drawPolygon(quad_poly(t, -0.004, 0.99, 1.004, 1.03));
  QPen edge(QColor(200, 192, 178), 1.2);
  p.setPen(edge);
  // The lines stop a hundredth short of the middle on both sides, leaving the gutter open.
  for (int i = 1; i < 9; ++i) {
    const double v = 1.0 + 0.004 * i;
    p.drawLine(t.map(QPointF(0.0, v)), t.map(QPointF(0.5 - 0.01, v)));
    p.drawLine(t.map(QPointF(0.5 + 0.01, v)), t.map(QPointF(1.0, v)));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(244, 240, 232));
  p.drawPolygon(quad_poly(t, 0, 0, 1, 1));
  // The painter is closed for the snapshot. Reopening it resets its state, so the render hint and
  // pen are set again below. The copy already holds the album, so the later check sees nothing but
  // the props.
  p.end();
  const QImage bare = room.albedo.copy();
  p.begin(&room.albedo);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Rose petals and a eucalyptus sprig beside the album.
  for (int i = 0; i < 9; ++i) {
    const double x = 2560 + 300 * noise(i * 1.9f, 0.1f, seed) + (i % 3) * 40;
    const double y = 1500 + 420 * noise(i * 2.7f, 0.9f, seed);
    petal(p, QPointF(x, y), 34 + 14 * noise(i * 0.7f, 2.0f, seed), 360 * noise(i * 3.3f, 1.0f, seed),
          QColor(200, 120, 125));
  }
  p.setPen(QPen(QColor(95, 110, 90), 6));
  p.drawLine(QPointF(150, 1850), QPointF(520, 1500));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    // Leaves sit from 12% to 89% along the stem and alternate sides; the offset (34, 30) is nearly
    // at right angles to the stem's direction (370, -350).
    const QPointF c = QPointF(150, 1850) + (QPointF(520, 1500) - QPointF(150, 1850)) * (0.12 + i * 0.11);
    const double side = i % 2 ? 1 : -1;
    p.setBrush(QColor(118, 140, 120).darker(100 + 6 * (i % 3)));
    p.drawEllipse(c + QPointF(side * 34, side * 30), 36, 30);
  }
  p.end();
  {
    QPainterPath album;
    // A little wider than the cover, so petals and sprig may not touch it either.
    album.addPolygon(quad_poly(t, -0.04, -0.05, 1.04, 1.07));
    for (const Size& s : sizes) keep_clear(id, s, covered(bare, room.albedo, album));
  }
  PoolLight light;
  light.centre = QPointF(1200, 700);
  light.radius = 2000;
  const Quad q = pages;
  Folder f{root + "/" + id};
  QDir().mkpath(f.dir);
  Shot shot;
  shot.photo = finish(room, light, seed + 4);
  shot.quad = q;
  // Pages curve into the gutter: darker in the middle, a soft sheen either side.
  auto gutter = [](float u, float) {
    const float d = std::abs(u - 0.5f);
    return 1.0f - 0.34f * std::exp(-d / 0.012f) - 0.1f * std::exp(-d / 0.06f) + 0.04f * std::exp(-std::pow((d - 0.12f) / 0.06f, 2.0f));
  };
  const QString photo = "anh.jpg";
  bool first = true;
  for (const Size& s : sizes) {
    const int mh = std::max(1, static_cast<int>(std::lround(MAP_W * s.h_cm / s.w_cm)));
    shot.light = light_map(light, unit_to(q), MAP_W, mh, gutter);
    // The photo is written with the first size and merely referenced by the others.
    f.add(s, shot, photo, first);
    first = false;
    std::printf("  %s %s\n", qPrintable(id), qPrintable(s.key));
  }
  f.close();
  return f.count;
}

// ---- canvas on an easel -----------------------------------------------------

int easel_scene(const QString& root, const QString& id, const std::vector<Size>& sizes, unsigned seed) {
  Folder f{root + "/" + id};
  QDir().mkpath(f.dir);
  for (const Size& s : sizes) {
    Room room(2400, 3000);
    frontal_wall(room, 8.0, 2350, 0);
    paint_wall(room, QColor(226, 222, 214), seed);
    paint_floor(room, QColor(150, 118, 86), seed + 2, 14);
    skirting(room, QColor(240, 238, 232));
    const QImage bare = room.albedo.copy();
    plant(room, 276, 0, 140, QColor(200, 196, 186), seed + 7);
    // Taken before the easel is drawn, so comparing it with the bare room reveals the plant alone.
    const QImage planted = room.albedo.copy();
    // The easel is nearer the camera than the wall: its own scale.
    const double k = 15.0, base = 2880, cx = 1120;
    // Centimetres from the easel's foot, y up, to pixels. A 40x60 canvas spans heights 78 to 138,
    // which is y 1710 down from 810.
    auto at = [&](double xc, double yc) { return QPointF(cx + xc * k, base - yc * k); };
    // An upright canvas sits lower than a wide or square one, so that its greater height still
    // fits the picture.
    const double cw = s.w_cm, ch = s.h_cm, bottom = s.h_cm > s.w_cm ? 78.0 : 92.0;
    const double lean = 0.018;  // the top edge a little narrower: the easel leans back
    Quad q = {at(-cw / 2 + cw * lean, bottom + ch), at(cw / 2 - cw * lean, bottom + ch), at(cw / 2, bottom),
              at(-cw / 2, bottom)};
    {
      QPainter p(&room.soft);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(170, 170, 170));
      QPolygonF poly;
      // Shifted right and down, since the window below is on the left.
      for (const QPointF& pt : q) poly << pt + QPointF(110, 60);
      p.drawPolygon(poly);
      p.setBrush(QColor(220, 220, 220));
      p.drawEllipse(QPointF(cx + 40, base + 10), 520, 50);
    }
    QPainter p(&room.albedo);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor wood(168, 128, 86);
    auto bar = [&](QPointF a, QPointF b, double wpx, QColor c) {
      p.setPen(QPen(c, wpx, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(a, b);
    };
    // The mast ends 22 cm above this. For 40x60 that is 190 cm, or y = 30, so a canvas taller by
    // more than 2 cm would push it out of the picture.
    const double top = bottom + ch + 30;
    bar(at(-38, 0), at(-4, top + 10), 44, wood.darker(108));
    bar(at(38, 0), at(4, top + 10), 44, wood.darker(112));
    bar(at(0, 40), at(0, top + 22), 40, wood);  // mast
    bar(at(0, 20), at(0, 5), 36, wood.darker(140));  // back leg seen behind
    // Tray under the canvas and the clamp above it.
    p.setPen(Qt::NoPen);
    p.setBrush(wood.darker(104));
    p.drawRect(QRectF(at(-cw / 2 - 6, bottom), at(cw / 2 + 6, bottom - 6)).normalized());
    p.setBrush(wood.lighter(106));
    p.drawRect(QRectF(at(-cw / 2 - 6, bottom + 0.2), at(cw / 2 + 6, bottom - 1.2)).normalized());
    p.setBrush(wood);
    p.drawRect(QRectF(at(-6, bottom + ch + 6), at(6, bottom + ch - 1)).normalized());
    // Gallery wrap: the right side of the stretched canvas shows.
    QPolygonF side;
    // A strip about 3 cm wide along the right edge. It takes the quad's own corners, so no gap
    // opens between side and face.
    side << q[1] << q[1] + QPointF(46, 10) << q[2] + QPointF(50, 6) << q[2];
    p.setBrush(QColor(205, 200, 190));
    p.drawPolygon(side);
    QPolygonF face;
    for (const QPointF& pt : q) face << pt;
    p.setBrush(QColor(240, 238, 232));
    p.drawPolygon(face);
    p.end();
    // The canvas and its wrap stand clear of the plant behind them.
    {
      QPainterPath canvas;
      canvas.addPolygon(side.united(face));
      QPainterPathStroker rim;
      // A stroke is centred on the outline, so twice the clearance leaves 45 px outside, which is
      // 3 cm at the easel's scale.
      rim.setWidth(2 * k * CLEARANCE_CM);
      keep_clear(id, s, covered(bare, planted, canvas.united(rim.createStroke(canvas))));
    }
    WindowLight light = window(-1, 300, 900, room.w, room.h);
    light.ambient = 0.68f;
    light.key = 0.5f;
    Shot shot;
    shot.photo = finish(room, light, seed + 3);
    shot.quad = q;
    const int mh = std::max(1, static_cast<int>(std::lround(MAP_W * s.h_cm / s.w_cm)));
    // Canvas weave as a faint low-frequency tooth, brighter on its lit edge.
    auto weave = [seed](float u, float v) {
      // The brighter rim is at u = 0, the window's side; it has to move if the light does.
      return 1.0f + 0.025f * (fbm(u * 60, v * 60, seed + 21, 3) - 0.5f) + 0.03f * std::exp(-u / 0.01f) - 0.015f;
    };
    shot.light = light_map(light, unit_to(q), MAP_W, mh, weave);
    f.add(s, shot, s.key + ".jpg");
    std::printf("  %s %s\n", qPrintable(id), qPrintable(s.key));
  }
  f.close();
  return f.count;
}

// ---- a wall seen at an angle --------------------------------------------------

int angled_scene(const QString& root, const QString& id, const std::vector<Size>& sizes, unsigned seed) {
  Folder f{root + "/" + id};
  QDir().mkpath(f.dir);
  for (const Size& s : sizes) {
    Room room(3000, 2000);
    // Wall 0..420 cm wide, 0..270 high; its near (left) end is taller.
    QPolygonF from, to;
    // Wall corners in centimetres, y up, matched to pixels. The left end is 2480 px high for 270
    // cm, the right 1430, and they lie outside the picture so the wall's ends don't show.
    from << QPointF(0, 270) << QPointF(420, 270) << QPointF(420, 0) << QPointF(0, 0);
    to << QPointF(-200, -420) << QPointF(3150, 130) << QPointF(3150, 1560) << QPointF(-200, 2060);
    QTransform wall;
    QTransform::quadToQuad(from, to, wall);
    room.wall = wall;
    room.floor_y = 1810;
    paint_wall(room, QColor(233, 226, 214), seed);
    // The slope is that of the wall's bottom edge, from (-200, 2060) to (3150, 1560), and floor_y
    // is close to its height at mid-picture. Change the corners and these two must follow.
    paint_floor(room, QColor(132, 100, 72), seed + 3, 16, -500.0 / 3350.0);
    // Limited to the wall's own width: with this perspective the mapping turns over near x = -572
    // cm, well within the default range.
    skirting(room, QColor(244, 240, 234), 10, 0, 420);
    const QRectF print(170 - s.w_cm / 2, 150 - s.h_cm / 2, s.w_cm, s.h_cm);
    Shot shot;
    // The final 1 is the light's side and must agree with window() and bevel() below. No furniture
    // stands here, so nothing is checked for clearance.
    shot.quad = wall_frame(room, print, 6, 3, QColor(40, 36, 34), 1);
    // Light from a window beyond the right edge of the picture.
    WindowLight light = window(1, 1900, 2500, room.w, room.h);
    light.ambient = 0.66f;
    light.key = 0.5f;
    light.patch_slant = -0.3f;
    shot.photo = finish(room, light, seed + 8);
    const int mh = std::max(1, static_cast<int>(std::lround(MAP_W * s.h_cm / s.w_cm)));
    shot.light = light_map(light, unit_to(shot.quad), MAP_W, mh, bevel(1, s.w_cm, s.h_cm));
    f.add(s, shot, s.key + ".jpg");
    std::printf("  %s %s\n", qPrintable(id), qPrintable(s.key));
  }
  f.close();
  return f.count;
}

}  // namespace

int write_scenes(const QString& root) {
  int n = 0;
  // Living room, warm white, sofa under a landscape print, window on the left.
  FrameRoom a;
  a.id = "canh_01";
  a.wall = QColor(240, 233, 222);
  a.floor = QColor(168, 128, 92);
  a.moulding = QColor(200, 168, 106);
  a.light = window(-1, 120, 700);
  a.centre_cm = 200;
  a.bottom_cm = 118;
  a.x0 = 0;
  // The sofa's back ends at 88 cm, below the checked area's lower edge at 107.4.
  a.furnish = [](Room& r) {
    sofa(r, 95, 210, QColor(150, 146, 140), QColor(201, 163, 160));
    plant(r, 360, 0, 140, QColor(214, 206, 192), 3);
  };
  a.sizes = {{"90x60", 90, 60}, {"60x40", 60, 40}, {"60x30", 60, 30}};
  n += frame_scene(root, a);

  // Sage living room: console, lamp and vase beside an upright print.
  FrameRoom b;
  b.id = "canh_02";
  b.wall = QColor(169, 184, 160);
  b.floor = QColor(180, 142, 104);
  b.moulding = QColor(246, 242, 234);
  b.light = window(1, 2100, 2700);
  b.centre_cm = 175;
  b.bottom_cm = 112;
  // For the 60 cm wide print the checked area is x 134.4 to 215.6. The lamp shade ends at 120 and
  // the vase's stems begin near 230.
  b.furnish = [](Room& r) {
    // The table lamp and the vase stand at the console's ends, clear of the frame.
    console(r, 85, 180, 80, QColor(120, 86, 60));
    lamp(r, 102, 80, 60, QColor(246, 241, 231));
    vase(r, 246, 80, 28, QColor(200, 185, 160));
    floor_lamp(r, 330, QColor(240, 234, 222));
  };
  b.sizes = {{"60x90", 60, 90}, {"40x60", 40, 60}};
  n += frame_scene(root, b);

  // Blush bedroom: a panorama over the bed (album spread proportions).
  FrameRoom c;
  c.id = "canh_03";
  c.wall = QColor(232, 205, 198);
  c.floor = QColor(150, 112, 80);
  c.moulding = QColor(46, 46, 46);
  c.mat_cm = 4;
  c.light = window(-1, 0, 520);
  c.centre_cm = 200;
  c.bottom_cm = 140;
  // The 125 cm headboard fits under the area, which starts at 140 - 9.6 = 130.4 cm with this
  // narrower mat.
  c.furnish = [](Room& r) {
    bed(r, 120, 160, QColor(200, 190, 178), QColor(246, 244, 238), QColor(127, 145, 131));
    nightstand(r, 56, QColor(150, 112, 78));
    nightstand(r, 296, QColor(150, 112, 78));
    lamp(r, 80, 55, 55, QColor(251, 248, 243));
    lamp(r, 320, 55, 55, QColor(251, 248, 243));
  };
  c.sizes = {{"120x60", 120, 60}, {"90x45", 90, 45}};
  n += frame_scene(root, c);

  // Navy study wall: a square print in a gold frame above a sideboard.
  FrameRoom d;
  d.id = "canh_04";
  d.wall = QColor(44, 56, 86);
  d.floor = QColor(140, 104, 74);
  d.moulding = QColor(200, 169, 106);
  d.skirt = QColor(52, 64, 94);
  d.light = window(-1, 150, 650);
  d.light.ambient = 0.78f;
  d.centre_cm = 190;
  d.bottom_cm = 128;
  // Tightest on the 60x60 print: its area ends at x = 230.6 and the stems of the vase start at
  // about 234, so neither can move much.
  d.furnish = [](Room& r) {
    console(r, 115, 150, 78, QColor(150, 116, 82));
    books(r, 150, 78, 2);
    vase(r, 250, 78, 34, QColor(232, 226, 214));
    plant(r, 350, 0, 130, QColor(200, 169, 106), 9);
  };
  d.sizes = {{"50x50", 50, 50}, {"60x60", 60, 60}};
  n += frame_scene(root, d);

  // An album open on a walnut table, seen from above at a slight angle.
  n += album_scene(root, "canh_05", QColor(120, 82, 56), QColor(70, 34, 44),
                   {QPointF(640, 470), QPointF(2330, 430), QPointF(2420, 1330), QPointF(560, 1380)},
                   {{"60x30", 60, 30}, {"50x25", 50, 25}}, 5);

  // A stretched canvas on an easel in a bright studio.
  n += easel_scene(root, "canh_06", {{"40x60", 40, 60}, {"60x40", 60, 40}}, 6);

  // Hallway wall seen at an angle, a tall print in a black frame.
  n += angled_scene(root, "canh_07", {{"60x90", 60, 90}, {"50x70", 50, 70}}, 7);

  // Ivory dining wall, a landscape print over a low sideboard.
  FrameRoom h;
  h.id = "canh_08";
  h.wall = QColor(246, 241, 231);
  h.floor = QColor(190, 156, 118);
  h.moulding = QColor(122, 90, 62);
  h.light = window(1, 2000, 2800);
  h.centre_cm = 205;
  h.bottom_cm = 115;
  // The vase with its stems rises past the frame's lower edge, so it has to stay to the left: it
  // ends near 150 cm, while the 75x50 area begins at 156.9.
  h.furnish = [](Room& r) {
    console(r, 120, 170, 72, QColor(236, 230, 218));
    vase(r, 134, 72, 36, QColor(127, 145, 131));
    books(r, 265, 72, 1);
    plant(r, 40, 0, 160, QColor(180, 120, 90), 4);
  };
  h.sizes = {{"75x50", 75, 50}, {"40x60", 40, 60}};
  n += frame_scene(root, h);

  // Album on a pale oak table for the portrait-page 40x30 spreads.
  n += album_scene(root, "canh_09", QColor(196, 164, 124), QColor(31, 42, 68),
                   {QPointF(760, 360), QPointF(2260, 390), QPointF(2330, 1560), QPointF(700, 1530)},
                   {{"40x30", 40, 30}}, 9);
  // The total over the nine scenes, counted in print sizes and not in photos, since an album's
  // sizes share one.
  return n;
}

}  // namespace pack
