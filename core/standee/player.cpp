// The now_playing and polaroid templates.
#include "standee/internal.h"

#include "imaging/compose.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "support/paths.h"
#include "support/numeric.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>

namespace standee::detail {
namespace {

using imaging::Anchor;

// The lyric lines drawn: the first 12 entries, or one empty line.
QStringList lyric_lines(const QStringList& lyrics) {
  QStringList lines = lyrics.mid(0, 12);
  if (lines.isEmpty()) lines << QString();
  return lines;
}

// The entry with the most characters, the first of equally long ones.
QString longest(const QStringList& lines) {
  QString best = lines.front();
  qsizetype most = best.toUcs4().size();
  for (const QString& l : lines) {
    const qsizetype n = l.toUcs4().size();
    if (n > most) {
      most = n;
      best = l;
    }
  }
  return best;
}

void triangle(QPainter& d, QPointF a, QPointF b, QPointF c, QColor col) {
  QPainterPath path;
  path.addPolygon(QPolygonF({a, b, c}));
  path.closeSubpath();
  d.fillPath(path, col);
}

void ellipse(QPainter& d, QRectF box, QColor c) {
  d.save();
  d.setPen(Qt::NoPen);
  d.setBrush(c);
  d.drawEllipse(box);
  d.restore();
}

void rounded(QPainter& d, QRectF box, double r, QColor c) {
  d.save();
  d.setPen(Qt::NoPen);
  d.setBrush(c);
  d.drawRoundedRect(box, r, r);
  d.restore();
}

QRectF ltrb(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

}  // namespace

void now_playing(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  const int pad = size_px(8, u);
  const int pw = W - 2 * pad;
  const int ph = int(numeric::trunc_int(pw * 1.05));
  const int top = size_px(10, u);
  imaging::alpha_over(p.im, _photo(p.spec.photo, pw, ph), QPoint(pad, top));

  QPainter d;
  begin(d, p.im);
  // Lines start at pad and end pad inside the right edge.
  auto left_line = [&](const Face& face, int px, double y, const QString& text) {
    imaging::fit_width(face(px), face, text, pad, Anchor::LeftTop, 0, W - pad).draw(d, QPointF(pad, y), text, p.ac);
  };
  // Where the page is too short for the lyric block, the date-place line
  // follows the controls, and everything under the photo shrinks until that
  // line keeps off the page's edge.
  const double under = top + ph + 7 * u;
  const bool follows = under + 48 * u > H - 6 * u;
  const Stack st = follows ? fit_stack(under, (48 + LINE_REACH * 2.6) * u, bottom_edge(p)) : Stack{1, under};
  const double k = st.k;
  double y = st.top;
  sans_bold(size_px(3 * k, u)).draw(d, QPointF(pad, y), QStringLiteral("NOW PLAYING"), p.ac);
  y += k * 6 * u;
  left_line(serif_bold, size_px(7 * k, u), y, p.spec.title);
  y += k * 9 * u;
  left_line(sans, size_px(3.6 * k, u), y, p.spec.subtitle);

  y += k * 8 * u;
  const double kx = pad + 0.62 * pw;
  const double r = size_px(k, u);
  rounded(d, ltrb(pad, y, W - pad, y + 0.8 * k * u), r, accent_mix(p, 0.6));
  rounded(d, ltrb(pad, y, kx, y + 0.8 * k * u), r, p.ac);
  ellipse(d, ltrb(kx - 1.6 * k * u, y - 1.2 * k * u, kx + 1.6 * k * u, y + 2 * k * u), p.ac);
  const imaging::Font f = sans(size_px(2.6 * k, u));
  f.draw(d, QPointF(pad, y + 3 * k * u), QStringLiteral("2:14"), p.ac, Anchor::LeftTop);
  f.draw(d, QPointF(W - pad, y + 3 * k * u), QStringLiteral("3:36"), p.ac, Anchor::RightTop);

  y += k * 11 * u;
  const double cx = W / 2.0, s = 3.2 * k * u, l = cx - 16 * k * u, rx = cx + 16 * k * u;
  triangle(d, {l, y}, {l, y + 2 * s}, {l - 1.6 * s, y + s}, p.ac);
  fill_box(d, ltrb(l + 0.1 * s, y, l + 0.45 * s, y + 2 * s), p.ac);
  ellipse(d, ltrb(cx - 2.2 * s, y - 1.2 * s, cx + 2.2 * s, y + 3.2 * s), p.ac);
  fill_box(d, ltrb(cx - 0.6 * s, y + 0.2 * s, cx - 0.2 * s, y + 1.8 * s), p.bg);
  fill_box(d, ltrb(cx + 0.2 * s, y + 0.2 * s, cx + 0.6 * s, y + 1.8 * s), p.bg);
  triangle(d, {rx, y}, {rx, y + 2 * s}, {rx + 1.6 * s, y + s}, p.ac);
  fill_box(d, ltrb(rx + 1.6 * s - 0.35 * s, y, rx + 1.6 * s, y + 2 * s), p.ac);

  y += k * 14 * u;
  const QStringList lines = lyric_lines(p.spec.lyrics);
  const double room = H - 12 * u - y;
  const double step = std::min(room / double(lines.size()), 9 * u);
  const int first_px = int(numeric::trunc_int(step * 0.62));
  // A page too short for the block (the low sizes) draws no lyrics.
  if (room > 0 && first_px >= 1) {
    imaging::Font fl = serif(first_px);
    const QString widest = longest(lines);
    while (fl.advance(widest) > pw && fl.px() > 8) {
      const imaging::Font smaller = serif(fl.px() - 2);
      if (smaller.px() >= fl.px()) break;  // the built-in font has one size
      fl = smaller;
    }
    for (const QString& l : lines) fl = imaging::fit_width(fl, serif, l, pad, Anchor::LeftTop, 0, W - pad);
    const QColor dim = accent_mix(p, 0.55);
    for (int i = 0; i < lines.size(); ++i) {
      fl.draw(d, QPointF(pad, y), lines[i], (i == 2 || i == 3) ? p.ac : dim);
      y += step;
    }
  }
  centred(d, p, follows ? y : H - 6 * u, date_place(p.spec, QStringLiteral("  ·  ")), sans, size_px(2.6 * k, u), p.ac,
          pad);
}

void polaroid(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  const int fw = int(numeric::trunc_int(W * 0.8));
  const int fh = int(numeric::trunc_int(fw * 1.2));
  const int inner = fw - int(numeric::trunc_int(fw * 0.1));
  const int small_w = std::max(1, W / 4), small_h = std::max(1, H / 4);

  // The page's read of the photo. A read that did not shrink an ordinary
  // photo is what the card's larger read would give, so the card takes it.
  const QString& path = p.spec.photo;
  QImage src;
  if (!path.isEmpty()) src = pixelgate::load(path, 2 * std::max(small_w, small_h));
  const int longest = std::max(src.width(), src.height());
  const bool card_takes = !src.isNull() && !paths::RAW_EXT().contains(paths::suffix_of(path)) &&
                          longest < 2 * std::max(small_w, small_h) && longest < 2 * inner;

  // The page is replaced by the blurred photo mixed with the background.
  p.im = QImage();
  QImage small = path.isEmpty() ? _photo(path, small_w, small_h) : fit_photo(src, small_w, small_h);
  if (!card_takes) src = QImage();
  imaging::gaussian_blur(small, 8, imaging::Edge::Extend);
  QImage base = imaging::resample(small, W, H, imaging::Filter::Bicubic);
  small = QImage();
  imaging::blend(base, p.bg, 0.45);
  p.im = std::move(base);

  if (fw < 1 || fh < 1) return;
  QImage card = imaging::filled_image(fw, fh, QImage::Format_RGB888, QColor(252, 252, 250));
  if (card.isNull()) throw std::bad_alloc();
  const int off = int(numeric::trunc_int(fw * 0.05));
  imaging::alpha_over(card, card_takes ? fit_photo(std::move(src), inner, inner) : _photo(path, inner, inner),
                      QPoint(off, off));
  {
    QPainter cd;
    begin(cd, card);
    // One line inside the card's border.
    imaging::fit_width(script(int(numeric::trunc_int(fw * 0.07))), script, p.spec.subtitle, fw / 2.0, Anchor::Middle,
                       off, fw - off)
        .draw(cd, QPointF(fw / 2.0, fw * 1.02), p.spec.subtitle, p.ac, Anchor::Middle);
  }

  // The shadow is black through a blurred, turned mask of the card's
  // rectangle; offsets and radius are pixels at every page size.
  const int y0 = int(numeric::trunc_int(H * 0.12));
  {
    const QImage shadow = imaging::blurred_box(QSize(fw + 80, fh + 80), QRect(40, 50, fw, fh), 110, 18);
    if (shadow.isNull()) throw std::bad_alloc();
    const QImage turned = imaging::rotate_expand(shadow, -3, imaging::Sampling::Nearest);
    imaging::fill_through(p.im, QColor(0, 0, 0), turned, QPoint(int(numeric::floor_div(W - turned.width(), 2)), y0));
  }
  card = imaging::premultiplied_rgba(card);  // opaque
  const QImage cardr = imaging::rotate_expand(card, -3, imaging::Sampling::Bicubic);
  card = QImage();
  imaging::alpha_over(p.im, cardr, QPoint(int(numeric::floor_div(W - cardr.width(), 2)), y0));

  QPainter d;
  begin(d, p.im);
  // The lines under the card keep to the card's width and above the page's edge.
  const Stack st = fit_stack(y0 + cardr.height() + 8 * u, (15 + LINE_REACH * 3) * u, bottom_edge(p));
  const double y = st.top, k = st.k;
  const double side = (W - fw) / 2.0;
  centred(d, p, y, p.spec.title, serif_bold, size_px(7 * k, u), p.ac, side);
  centred(d, p, y + k * 9 * u, p.spec.date, sans, size_px(3.6 * k, u), p.ac, side);
  centred(d, p, y + k * 15 * u, p.spec.place, sans, size_px(3 * k, u), p.ac, side);
}

}  // namespace standee::detail
