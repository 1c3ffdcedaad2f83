// The centred-text templates: welcome, arch, frame, split, names, class_of.
#include "standee/internal.h"

#include "imaging/compose.h"
#include "support/numeric.h"

#include <cmath>

namespace standee::detail {
namespace {

int trunc(double v) { return int(numeric::trunc_int(v)); }

QRectF ltrb(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

const QColor WHITE(255, 255, 255);
const QColor LIGHT_GREY(235, 235, 235);

Face name_face(const Page& p) {
  // The returned function refers to the record itself, not to the Page, so it must not outlive
  // that record.
  return [&spec = p.spec](int px) { return _name_font(spec, px); };
}

}  // namespace

void welcome(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  const int ph = trunc(H * 0.62);
  imaging::alpha_over(p.im, _photo(p.spec.photo, W, ph), QPoint(0, 0));
  // The photo's lowest rows fade into the background.
  const QImage grad = imaging::grey_ramp(W, trunc(H * 0.18));
  // Placed so that the ramp's last row meets the photo's last row. With H = 1010 the photo is 626
  // rows high and the ramp 181, so the fade starts at row 445.
  imaging::fill_through(p.im, p.bg, grad, QPoint(0, ph - grad.height()));

  QPainter d;
  begin(d, p.im);
  const double side = margin(p);
  const QStringList names = couple_lines(p.spec.subtitle);
  // The reach has to equal the sum of the offsets used below: 13 + 3 + 6 + 6.5 = 28.5, plus 9 for
  // each name line, plus what the last line's size of 3.4 extends below its middle. Three name
  // lines make 58.05 u. Changing an offset without changing this sum would make the fit wrong.
  const Stack st = fit_stack(ph + 6 * u, (28.5 + 9 * names.size() + LINE_REACH * 3.4) * u, bottom_edge(p));
  const double k = st.k;
  double y = st.top;
  centred(d, p, y, QStringLiteral("Welcome to our wedding"), script, size_px(8 * k, u), p.ac, side);
  y += k * 13 * u;
  // One font is fitted to all the lines together, so the longest decides and the names share one
  // size.
  const imaging::Font fn = fit_centred(p, serif_bold, size_px(7.5 * k, u), names, side);
  for (const QString& line : names) {
    _center(d, y, line, fn, p.ac, W);
    y += k * 9 * u;
  }
  y += k * 3 * u;
  line(d, {W * 0.3, y}, {W * 0.7, y}, line_px(0.25 * k, u), p.ac);
  y += k * 6 * u;
  centred(d, p, y, p.spec.date, sans_bold, size_px(4.2 * k, u), p.ac, side);
  y += k * 6.5 * u;
  centred(d, p, y, p.spec.place, sans, size_px(3.4 * k, u), p.ac, side);
}

void arch(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  const int pw = trunc(W * 0.76), ph = trunc(H * 0.5);
  const int x0 = int(numeric::floor_div(W - pw, 2)), y0 = trunc(H * 0.08);
  if (pw >= 1 && ph >= 1) {
    const QImage photo = _photo(p.spec.photo, pw, ph);
    QImage m(pw, ph, QImage::Format_Grayscale8);
    if (m.isNull()) throw std::bad_alloc();
    m.fill(0);
    {
      QPainter md;
      begin(md, m);
      md.setPen(Qt::NoPen);
      md.setBrush(QColor(255, 255, 255));
      // The rectangle starts at half the circle's height, where the circle is widest, so the two
      // join without a step. With pw = 760 the circle gives the rounded top down to row 380 and
      // the rectangle everything below.
      md.drawRect(ltrb(0, pw / 2, pw, ph));
      md.drawEllipse(ltrb(0, 0, pw, pw));
    }
    imaging::paste_masked(p.im, photo, m, QPoint(x0, y0));
  }

  QPainter d;
  begin(d, p.im);
  // The rim: the upper half of the ellipse 1.5 u outside the window's top,
  // its stroke inside that box.
  const double w = line_px(0.3, u);
  // A pen stroke is centred on its path, so the box is pulled in by half the stroke width to keep
  // the whole stroke inside.
  const QRectF rim = ltrb(x0 - 1.5 * u, y0 - 1.5 * u, x0 + pw + 1.5 * u, y0 + pw + 1.5 * u)
                         .adjusted(w / 2, w / 2, -w / 2, -w / 2);
  d.save();
  d.setPen(QPen(p.ac, w, Qt::SolidLine, Qt::FlatCap));
  d.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
  // sweep is the upper half.
  d.drawArc(rim, 0, 180 * 16);
  d.restore();

  const double side = margin(p);
  const QStringList names = couple_lines(p.spec.subtitle);
  // Here the offsets are 11 + 4 + 6 = 21, plus 8.5 for each name line; the place line sits 6 u
  // under the date without y being advanced.
  const Stack st = fit_stack(y0 + ph + 8 * u, (21 + 8.5 * names.size() + LINE_REACH * 3) * u, bottom_edge(p));
  const double k = st.k;
  double y = st.top;
  centred(d, p, y, p.spec.welcome, script, size_px(6 * k, u), p.ac, side);
  y += k * 11 * u;
  const imaging::Font fn = fit_centred(p, name_face(p), size_px(7 * k, u), names, side);
  for (const QString& line : names) {
    _center(d, y, line, fn, p.ac, W);
    y += k * 8.5 * u;
  }
  y += k * 4 * u;
  centred(d, p, y, p.spec.date, sans_bold, size_px(3.8 * k, u), p.ac, side);
  centred(d, p, y + k * 6 * u, p.spec.place, sans, size_px(3 * k, u), p.ac, side);
}

void frame(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  QPainter d;
  begin(d, p.im);
  const int m = size_px(4, u);
  outline_box(d, ltrb(m, m, W - m, H - m), line_px(0.35, u), p.ac);
  const double g = 1.6 * u;
  outline_box(d, ltrb(m + g, m + g, W - m - g, H - m - g), line_px(0.12, u), p.ac);
  // The photo's height follows from its width, not from the page, so on a short page it takes a
  // larger share of the height and fit_stack has to make up for it below.
  const int pw = trunc(W * 0.7), ph = trunc(pw * 1.25);
  const int x0 = int(numeric::floor_div(W - pw, 2)), y0 = trunc(H * 0.2);
  // Texts keep inside the inner border with 2.4 u to spare, across and below.
  const double side = m + 4 * u;
  centred(d, p, H * 0.11, p.spec.title, sans_bold, size_px(4, u), p.ac, side);
  // The painter is closed while alpha_over writes to the same image, and opened again for the
  // lines under the photo.
  d.end();
  imaging::alpha_over(p.im, _photo(p.spec.photo, pw, ph), QPoint(x0, y0));
  begin(d, p.im);
  // The limit is H - side instead of bottom_edge(), because here the inner border, not the page's
  // edge, bounds the text.
  const Stack st = fit_stack(y0 + ph + 9 * u, (9 + LINE_REACH * 3) * u, H - side);
  const double k = st.k;
  double y = st.top;
  centred(d, p, y, p.spec.subtitle, name_face(p), size_px(6.5 * k, u), p.ac, side);
  y += k * 9 * u;
  centred(d, p, y, date_place(p.spec, QStringLiteral("  |  ")), sans, size_px(3 * k, u), p.ac, side);
}

void split(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  const int ph = trunc(H * 0.58);
  imaging::alpha_over(p.im, _photo(p.spec.photo, W, ph), QPoint(0, 0));
  QPainter d;
  begin(d, p.im);
  fill_box(d, ltrb(0, ph, W, H), p.ac);
  const double side = margin(p);
  const Stack st = fit_stack(ph + 10 * u, (38 + LINE_REACH * 3) * u, bottom_edge(p));
  const double k = st.k;
  double y = st.top;
  centred(d, p, y, p.spec.welcome.toUpper(), sans, size_px(3.2 * k, u), p.bg, side);
  y += k * 12 * u;
  centred(d, p, y, p.spec.subtitle, name_face(p), size_px(7.5 * k, u), p.bg, side);
  y += k * 12 * u;
  line(d, {W * 0.38, y}, {W * 0.62, y}, line_px(0.2 * k, u), p.bg);
  centred(d, p, y + k * 8 * u, p.spec.date, sans_bold, size_px(4 * k, u), p.bg, side);
  centred(d, p, y + k * 14 * u, p.spec.place, sans, size_px(3 * k, u), p.bg, side);
}

void names(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  QStringList parts;
  for (const QString& s : p.spec.subtitle.split(QChar('&'))) parts << s.trimmed();
  // The extra empty entry guarantees parts[1] when the subtitle has no "&". "An & Bình" gives
  // "An", "Bình" and an empty third; names after the second are not drawn.
  parts << QString();
  QPainter d;
  begin(d, p.im);
  const double side = margin(p);
  centred(d, p, H * 0.16, p.spec.welcome, script, size_px(6, u), p.ac, side);
  const imaging::Font f = fit_centred(p, name_face(p), size_px(13, u), {parts[0], parts[1]}, side);
  _center(d, H * 0.33, parts[0], f, p.ac, W);
  _center(d, H * 0.42, QStringLiteral("&"), script(size_px(10, u)), p.ac, W);
  _center(d, H * 0.51, parts[1], f, p.ac, W);
  d.end();
  // The photo and the line under it shrink together on a short page.
  const Stack st = fit_stack(H * 0.6, W * 0.6 + (7 + LINE_REACH * 3) * u, bottom_edge(p));
  const double k = st.k;
  // At k = 1 the photo is 0.5 W wide and 1.2 times as high, which is the 0.6 W counted in the
  // reach above. All three figures have to change together.
  const int pw = trunc(k * W * 0.5), ph = trunc(pw * 1.2);
  imaging::alpha_over(p.im, _photo(p.spec.photo, pw, ph), QPoint(int(numeric::floor_div(W - pw, 2)), trunc(st.top)));
  begin(d, p.im);
  centred(d, p, st.top + ph + k * 7 * u, date_place(p.spec, QStringLiteral("  ·  ")), sans, size_px(3 * k, u), p.ac,
          side);
}

void class_of(Page& p) {
  const double u = p.u;
  const int W = p.W, H = p.H;
  // The photo covers the whole page, so it becomes the page.
  p.im = QImage();
  // The old page is let go before the photo is loaded, so this page does not hold two full-size
  // images at once.
  p.im = _photo(p.spec.photo, W, H);
  // The accent gradient over the lowest 45 %: one alpha per row, laid over
  // the page with the over rule.
  const int band = trunc(H * 0.45);
  if (band > 0) {
    QImage mask(W, band, QImage::Format_Grayscale8);
    if (mask.isNull()) throw std::bad_alloc();
    for (int i = 0; i < band; ++i) {
      // The exponent keeps the upper part of the band faint. With H = 1000 the band has 450 rows:
      // row 0 gets alpha 0, row 225 gets 75 and the last row 199, so the photo still shows through
      // at the bottom.
      const int a = trunc(200 * std::pow(i / (H * 0.45), 1.4));
      std::fill_n(mask.scanLine(i), W, uint8_t(a));
    }
    imaging::fill_through(p.im, p.ac, mask, QPoint(0, H - band));
  }
  QPainter d;
  begin(d, p.im);
  const QString title = p.spec.title.isEmpty() ? QStringLiteral("CLASS OF 2026") : p.spec.title;
  const double side = margin(p);
  // These three lines sit at fixed fractions of H and do not go through fit_stack; only their
  // width is fitted.
  centred(d, p, H * 0.74, title, sans_bold, size_px(10, u), WHITE, side);
  centred(d, p, H * 0.8, p.spec.subtitle, script, size_px(6, u), WHITE, side);
  centred(d, p, H * 0.86, date_place(p.spec, QStringLiteral("  ·  ")), sans, size_px(3.2, u), LIGHT_GREY, side);
}

}  // namespace standee::detail
