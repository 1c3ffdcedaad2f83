#pragma once
// Drawing kit of the block artwork: a sheet that collects filled and stroked
// paths, lays text out by its ink, and renders exactly around what it holds;
// the faces the blocks letter with; ornaments built from painter paths.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace blocks::kit {

enum class Face { Script, Serif, Italic, Sans };

// The face at `px` pixels with `spacing` extra pixels between letters. The
// preferred files were checked to draw every Vietnamese letter; a missing
// one falls back to the catalogue's default font.
QFont face(Face which, double px, double spacing = 0.0);

class Sheet {
 public:
  void fill(const QPainterPath& path, const QColor& colour);
  void stroke(const QPainterPath& path, const QColor& colour, double width);
  // `text` with its baseline at `baseline`, its ink centred on cx (or its ink
  // starting at cx for AlignLeft, ending there for AlignRight). Returns the
  // ink box.
  QRectF text(const QString& text, const QFont& font, double cx, double baseline, const QColor& colour,
              Qt::Alignment align = Qt::AlignHCenter);
  // Ink box of `text` set at the origin's baseline, without drawing it.
  static QRectF measure(const QString& text, const QFont& font);

  QRectF bounds() const;
  // Transparent ARGB image of everything drawn, `pad` pixels of room on
  // every side. A sheet with nothing on it gives a pad-sized image.
  QImage image(double pad) const;

 private:
  struct Mark {
    QPainterPath path;
    QColor colour;
    double width = 0.0;  // 0: filled
  };
  std::vector<Mark> marks_;
};

// Ornaments, all in sheet pixels.
QPainterPath line(QPointF a, QPointF b);
// A filled stroke that tapers to points at a and b along the cubic curve.
QPainterPath swash(QPointF a, QPointF c1, QPointF c2, QPointF b, double thickness);
QPainterPath diamond(QPointF centre, double r);
// A circle: filled it is a dot, stroked a ring.
QPainterPath circle(QPointF centre, double r);
QPainterPath heart(QPointF centre, double size);
QPainterPath leaf(QPointF base, double angle_deg, double length, double width);
// A symmetric flourish of two tapered curls around `centre`, `width` wide.
QPainterPath flourish(QPointF centre, double width, double thickness);
// A laurel sprig: a curved stem from `base` with leaves on both sides,
// bending toward `bend` (+1 right, -1 left).
QPainterPath sprig(QPointF base, double length, double angle_deg, int leaves, double bend);

}  // namespace blocks::kit
