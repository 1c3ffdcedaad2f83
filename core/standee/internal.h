#pragma once
// What the template files share: the page being drawn and small drawing
// helpers. Not for other modules.
#include "standee/standee.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

namespace standee::detail {

// One call's page: the record, W x H, the unit u = W / 100 and the colours.
// `im` is the RGB888 page; a template may replace it.
struct Page {
  const StandeeSpec& spec;
  int W = 0, H = 0;
  double u = 0;
  QColor bg, ac;
  QImage im;
};

// int(k × u) and max(1, int(k × u)).
int size_px(double k, double u);
int line_px(double k, double u);
// Channels int(k × accent + (1 − k) × background).
QColor accent_mix(const Page& p, double k);

// An antialiasing painter on the page (or any image).
void begin(QPainter& d, QImage& im);
// The box (left, top, right, bottom) filled with a colour.
void fill_box(QPainter& d, QRectF box, QColor c);
// The outline of a box `width` pixels wide, drawn inward from its edges.
void outline_box(QPainter& d, QRectF box, double width, QColor c);
// A line of `width` pixels from a to b (flat ends).
void line(QPainter& d, QPointF a, QPointF b, double width, QColor c);

// The subtitle with every "&" on a line of its own, each line stripped.
QStringList couple_lines(const QString& subtitle);
// date + sep + place.
QString date_place(const StandeeSpec& spec, const QString& sep);

// A font role at a size.
using Face = std::function<imaging::Font(int px)>;
// Side margin of the boards that have none of their own: 6 u.
double margin(const Page& p);
// `face` at the largest size up to px at which every one of `texts`, centred
// on the page, keeps its ink `side` pixels inside both edges.
imaging::Font fit_centred(const Page& p, const Face& face, int px, const QStringList& texts, double side);
// `text` centred at y in `face`, shrunk from px as fit_centred does.
void centred(QPainter& d, const Page& p, double y, const QString& text, const Face& face, int px, QColor fill,
             double side);

// A stack of lines hanging from `top` whose offsets and sizes all shrink by
// one factor k on a board too short for it. A centred line reaches at most
// LINE_REACH times its size below its middle.
constexpr double LINE_REACH = 0.75;
struct Stack {
  double k = 1;    // factor of every offset and size
  double top = 0;  // where the stack hangs from
};
// The stack that reaches `reach` pixels below `top` at full size, fitted
// above `limit`: unchanged when it fits; else shrunk until it does, down to
// half size, below which it moves up instead.
Stack fit_stack(double top, double reach, double limit);
// The lowest row typed text may reach on the page: 3 u above its edge.
double bottom_edge(const Page& p);

// Font roles.
imaging::Font serif(int px);
imaging::Font serif_bold(int px);
imaging::Font script(int px);
imaging::Font sans(int px);
imaging::Font sans_bold(int px);

// The photo as `_photo` fits it to w × h, from the image `_photo` would
// load (pixelgate::load at twice the longer side).
QImage fit_photo(QImage src, int w, int h);

// The templates.
void now_playing(Page& p);
void polaroid(Page& p);
void welcome(Page& p);
void arch(Page& p);
void frame(Page& p);
void split(Page& p);
void names(Page& p);
void class_of(Page& p);

}  // namespace standee::detail
