/*
 * Draws the slideshow's text: a transparent title layer in one of four styles, and a plain closing
 * card with one centred line. _text_layer parses the colour, lets the function of the chosen style
 * paint on a premultiplied image, then converts the result to straight RGBA and, for two of the
 * styles, softens it. Font sizes are fractions of the width W, while lines are placed mainly by
 * fractions of the height H. Before drawing, the styles pass their text through fitted(), which
 * shrinks the font until the ink stays between given edges.
 */
#include "slideshow/slideshow.h"

#include "imaging/font.h"
#include "standee/standee.h"
#include "support/usererror.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace slideshow {
namespace {

enum class Face { SansBold, Script };

// The standee's font lookup; `bold` only picks the fallback font.
imaging::Font font_of(Face face, int px, bool bold) {
  return standee::_font(face == Face::Script ? standee::SCRIPT() : standee::SANS_B(), px, bold);
}

// "#rrggbb" -> colour; any other length is white. A seven-character colour
// that is not hexadecimal throws.
QColor title_rgb(const QString& color) {
  // The length is tested before the '#' is stripped, so "#fff" gives white instead of an error.
  if (color.size() != 7) return QColor(255, 255, 255);
  QString hex = color;
  while (hex.startsWith('#')) hex.remove(0, 1);
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    // Pairs are read from positions 0, 2 and 4: "#ff8000" gives 255, 128 and 0.
    rgb[i] = hex.mid(2 * i, 2).toInt(&ok, 16);
    if (!ok) throw UserError(QStringLiteral("Màu chữ tiêu đề không hợp lệ: %1.").arg(color));
  }
  return QColor(rgb[0], rgb[1], rgb[2]);
}

QColor with_alpha(QColor c, int a) {
  c.setAlpha(a);
  return c;
}

using imaging::Anchor;

// Side margin of every text in the frame: 0.06 W, the script title's 0.88 W.
double side(int W) { return 0.06 * W; }

// `face` at the largest size up to f's at which the ink of `text` drawn with
// `anchor` at x, and its shadow `shadow_dx` to the right, lies in [left, right].
imaging::Font fitted(const imaging::Font& f, Face face, bool bold, const QString& text, double x, Anchor anchor,
                     double left, double right, double shadow_dx = 0) {
  // fit_width gets a way to reopen the same face at other sizes, because a font is fixed to the
  // size it was opened at.
  const auto at = [face, bold](int size) { return font_of(face, size, bold); };
  return imaging::fit_width(f, at, text, x, anchor, left, right - shadow_dx);
}

// The same from the size px.
imaging::Font fitted(Face face, int px, bool bold, const QString& text, double x, Anchor anchor, double left,
                     double right, double shadow_dx = 0) {
  return fitted(font_of(face, px, bold), face, bold, text, x, anchor, left, right, shadow_dx);
}

// Takes no colour: the title is white and the subtitle cream whatever the caller chose. Each
// shadow is drawn before its text so that the text covers it, and its shift to the right (4 or 3
// pixels) is passed to fitted() to keep the shadow inside the margin too.
void classic(QPainter& d, int W, int H, const QString& title, const QString& sub) {
  if (!title.isEmpty()) {
    const imaging::Font f =
        fitted(Face::SansBold, int(0.085 * W), true, title, W / 2.0, Anchor::Middle, side(W), W - side(W), 4);
    f.draw(d, {W / 2.0 + 4, 0.16 * H + 5}, title, QColor(0, 0, 0, 140), Anchor::Middle);
    f.draw(d, {W / 2.0, 0.16 * H}, title, QColor(255, 255, 255, 255), Anchor::Middle);
  }
  if (!sub.isEmpty()) {
    const imaging::Font f =
        fitted(Face::Script, int(0.07 * W), false, sub, W / 2.0, Anchor::Middle, side(W), W - side(W), 3);
    f.draw(d, {W / 2.0 + 3, 0.23 * H + 4}, sub, QColor(0, 0, 0, 140), Anchor::Middle);
    f.draw(d, {W / 2.0, 0.23 * H}, sub, QColor(255, 240, 200, 255), Anchor::Middle);
  }
}

void script(QPainter& d, int W, int H, const QString& title, const QString& sub, QColor c) {
  if (!title.isEmpty()) {
    int px = int(0.12 * W);
    imaging::Font f = font_of(Face::Script, px, false);
    // A coarse pass on the advance width, cutting a tenth at a time: at W = 1080 the size goes
    // 129, 116, 104 and so on until the title takes at most 950.4 pixels. It stops at 10 pixels or
    // below, so a very long title can leave it still too wide. The fitted() call after it then
    // checks the ink and the shadow, which the advance does not measure.
    while (f.advance(title) > 0.88 * W && px > 10) {
      px = int(px * 0.9);
      f = font_of(Face::Script, px, false);
    }
    f = fitted(f, Face::Script, false, title, W / 2.0, Anchor::Middle, side(W), W - side(W), 3);
    f.draw(d, {W / 2.0 + 3, 0.42 * H + 4}, title, QColor(0, 0, 0, 120), Anchor::Middle);
    f.draw(d, {W / 2.0, 0.42 * H}, title, with_alpha(c, 255), Anchor::Middle);
  }
  if (!sub.isEmpty()) {
    const QString upper = sub.toUpper();
    fitted(Face::SansBold, int(0.038 * W), true, upper, W / 2.0, Anchor::Middle, side(W), W - side(W))
        .draw(d, {W / 2.0, 0.5 * H}, upper, with_alpha(c, 235), Anchor::Middle);
  }
}

void minimal(QPainter& d, int W, int H, const QString& title, const QString& sub, QColor c) {
  // The lines start at 0.08 W and end as far inside the right edge.
  const double x = 0.08 * W, right = W - x;
  const QString upper = title.toUpper();
  // The left limit is 0 and not x, so a glyph whose ink reaches slightly left of its starting
  // point does not shrink the line.
  const imaging::Font f = fitted(Face::SansBold, int(0.05 * W), true, upper, x, Anchor::LeftBaseline, 0, right);
  if (!title.isEmpty()) f.draw(d, {x, 0.82 * H}, upper, with_alpha(c, 255), Anchor::LeftBaseline);
  if (!sub.isEmpty())
    fitted(Face::SansBold, int(0.032 * W), false, sub, x, Anchor::LeftBaseline, 0, right)
        .draw(d, {x, 0.86 * H}, sub, with_alpha(c, 230), Anchor::LeftBaseline);
  QPen pen(with_alpha(c, 255), std::max(2, W / 300));
  // Flat ends stop the rule exactly at 0.08 W and 0.3 W; Qt's default square cap would lengthen it
  // by half the pen width at both ends. The rule is drawn even when both texts are empty.
  pen.setCapStyle(Qt::FlatCap);
  d.setPen(pen);
  d.drawLine(QPointF(0.08 * W, 0.835 * H), QPointF(0.3 * W, 0.835 * H));
}

void box(QPainter& d, int W, int H, const QString& title, const QString& sub, QColor c) {
  // The label, 0.05 W wider than its title on each side, keeps the frame's
  // side margin; the subtitle keeps to the title's width inside it.
  const double most = W - 2 * side(W) - 0.1 * W;
  imaging::Font f = fitted(Face::SansBold, int(0.06 * W), true, title, W / 2.0, Anchor::Middle, W / 2.0 - most / 2,
                           W / 2.0 + most / 2);
  // The fit above limits the ink, but the label is sized from the advance, which can be wider.
  // Without this second pass the label could grow past the side margin.
  while (f.advance(title) > most && f.px() > 1) {
    const imaging::Font smaller = font_of(Face::SansBold, f.px() - 1, true);
    if (smaller.px() >= f.px()) break;  // the built-in font has one size
    f = smaller;
  }
  // The label has a minimum width for short or empty titles. At W = 1080, tw is at least 432,
  // which puts x0 at 270; a title filling the whole allowance of 842.4 puts it at 64.8, the side
  // margin.
  const double tw = std::max(0.4 * W, f.advance(title.isEmpty() ? QStringLiteral(" ") : title));
  const double x0 = (W - tw) / 2 - 0.05 * W, y0 = 0.7 * H;
  const QRectF label(QPointF(x0, y0), QPointF(W - x0, y0 + 0.2 * W));
  d.fillRect(label, QColor(0, 0, 0, 110));
  // The outline lies inside the label's edges.
  const double lw = std::max(2, W / 260);
  const QColor edge = with_alpha(c, 255);
  d.fillRect(QRectF(label.left(), label.top(), label.width(), lw), edge);
  d.fillRect(QRectF(label.left(), label.bottom() - lw, label.width(), lw), edge);
  // The side strips start below the top strip and end above the bottom one, so the four meet at
  // the corners without overlapping.
  d.fillRect(QRectF(label.left(), label.top() + lw, lw, label.height() - 2 * lw), edge);
  d.fillRect(QRectF(label.right() - lw, label.top() + lw, lw, label.height() - 2 * lw), edge);
  f.draw(d, {W / 2.0, y0 + 0.075 * W}, title, edge, Anchor::Middle);
  if (!sub.isEmpty())
    fitted(Face::Script, int(0.05 * W), false, sub, W / 2.0, Anchor::Middle, (W - tw) / 2, (W + tw) / 2)
        .draw(d, {W / 2.0, y0 + 0.145 * W}, sub, edge, Anchor::Middle);
}

// (5 × centre + the eight neighbours) / 13 on every channel, alpha included.
QImage smoothed(const QImage& rgba) {
  QImage out(rgba.size(), QImage::Format_RGBA8888);
  // Both matrices are headers over the images' own memory, so the filter writes straight into
  // `out`. Rows may be padded, hence the explicit stride, and the const_cast is only for the
  // constructor, as the input is just read.
  const cv::Mat in(rgba.height(), rgba.width(), CV_8UC4, const_cast<uchar*>(rgba.constBits()),
                   size_t(rgba.bytesPerLine()));
  cv::Mat dst(out.height(), out.width(), CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
  // The weights add up to 13, so flat areas keep their value. A single 130 among zeros becomes 50,
  // and each of its eight neighbours gets 10.
  const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, 5, 1, 1, 1, 1) / 13.0f;
  cv::filter2D(in, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  return out;
}

}  // namespace

QImage _text_layer(int W, int H, const QString& title, const QString& sub, const QString& style,
                   const QString& color) {
  // Parsed before the style is looked at, so a malformed colour throws even for the classic style,
  // which does not use it.
  const QColor c = title_rgb(color);
  QImage layer(W, H, QImage::Format_ARGB32_Premultiplied);
  // Qt returns a null image when memory runs out and also when W or H is not positive, so both
  // cases end here.
  if (layer.isNull()) throw std::bad_alloc();
  layer.fill(Qt::transparent);
  bool smooth = false;
  {
    // The inner scope ends the painter before the finished layer is read and converted.
    QPainter d(&layer);
    d.setRenderHint(QPainter::Antialiasing);
    if (style == QLatin1String("script")) {
      script(d, W, H, title, sub, c);
      smooth = true;
    } else if (style == QLatin1String("minimal")) {
      minimal(d, W, H, title, sub, c);
    } else if (style == QLatin1String("box")) {
      box(d, W, H, title, sub, c);
    } else {
      // Any style name not matched above is drawn as classic.
      classic(d, W, H, title, sub);
      smooth = true;
    }
  }
  QImage straight = layer.convertToFormat(QImage::Format_RGBA8888);
  return smooth ? smoothed(straight) : straight;
}

cv::Mat _closing_card(int W, int H, const QString& text) {
  QImage card(W, H, QImage::Format_RGB888);
  if (card.isNull()) throw std::bad_alloc();
  card.fill(QColor(15, 15, 18));
  {
    QPainter d(&card);
    d.setRenderHint(QPainter::Antialiasing);
    fitted(Face::Script, int(W * 0.1), false, text, W / 2.0, Anchor::Middle, side(W), W - side(W))
        .draw(d, {W / 2.0, H / 2.0}, text, QColor(240, 220, 170), Anchor::Middle);
  }
  // The matrix header only borrows the pixels of `card`, which are freed on return, so the clone
  // gives the caller memory of its own. Channels are in RGB order, not OpenCV's customary BGR.
  return cv::Mat(H, W, CV_8UC3, card.bits(), size_t(card.bytesPerLine())).clone();
}

}  // namespace slideshow
