/*
 * Opens fonts at a pixel size, measures and draws text relative to an anchor point, and shrinks a
 * font until a text fits between two limits. ink_span and draw must shift the text alike for each
 * anchor, or a size chosen by fit_width would not fit once drawn.
 */
#include "imaging/font.h"

#include "support/fontfiles.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {
constexpr int BUILTIN_PX = 11;
}

std::optional<Font> Font::open(const QString& file, int px) {
  if (px < 1) return std::nullopt;
  std::optional<QFont> f = fontfiles::drawing_font(file, px);
  if (!f) return std::nullopt;
  return Font(*f, file, px);
}

Font Font::builtin() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPixelSize(BUILTIN_PX);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return Font(f, QString(), BUILTIN_PX);
}

double Font::ascent() const { return QFontMetricsF(font_).ascent(); }
double Font::descent() const { return QFontMetricsF(font_).descent(); }
double Font::advance(const QString& text) const { return QFontMetricsF(font_).horizontalAdvance(text); }

std::pair<double, double> Font::ink_span(const QString& text, Anchor anchor) const {
  if (text.isEmpty()) return {0, 0};
  QPainterPath path;
  path.addText(QPointF(0, 0), font_, text);
  // The outline's bounds, not the advance: glyphs may start left of the origin or reach past the
  // advance.
  const QRectF r = path.boundingRect();
  if (r.isEmpty()) return {0, 0};
  double shift = 0;
  if (anchor == Anchor::RightTop) shift = -advance(text);
  if (anchor == Anchor::Middle) shift = -advance(text) / 2;
  return {r.left() + shift, r.right() + shift};
}

Font fit_width(const Font& start, const std::function<Font(int px)>& font_at, const QString& text, double x,
               Anchor anchor, double left, double right) {
  // How far the font may grow or must shrink for its ink to fit: the size
  // ratio at which the tighter side just fits.
  auto room = [&](const Font& f) {
    // Ink offsets from the anchor grow roughly in step with the size: with x = 50, right = 130 and
    // r = 100 the ratio is 0.8.
    const auto [l, r] = f.ink_span(text, anchor);
    double k = INFINITY;
    if (l < 0) k = std::min(k, (x - left) / -l);
    if (r > 0) k = std::min(k, (right - x) / r);
    // All ink lies right of the anchor and still starts before the limit; shrinking can't cure
    // that, so there is no room.
    if (l >= 0 && x + l < left) k = 0;
    if (r <= 0 && x + r > right) k = 0;
    return k;
  };
  const double start_room = room(start);
  if (start_room >= 1 || start.px() <= 1) return start;
  const int top = start.px() - 1;
  // A first guess by proportion: 40 px at 0.8 gives 32. No room at all gives 1.
  int px = std::clamp(int(std::floor(start.px() * start_room)), 1, top);
  Font f = font_at(px);
  // font_at may answer with another size than asked for; the search then ends with that font.
  if (f.px() != px) return f;
  if (room(f) >= 1) {
    // Widths don't scale exactly, so larger sizes are tried while they still fit.
    while (px < top) {
      Font up = font_at(px + 1);
      if (up.px() != px + 1 || room(up) < 1) break;
      f = up;
      ++px;
    }
    return f;
  }
  // Goes down to 1 px at the least, which is returned even if it doesn't fit.
  while (px > 1) {
    Font down = font_at(px - 1);
    if (down.px() != px - 1) return f;
    f = down;
    --px;
    if (room(f) >= 1) break;
  }
  return f;
}

void Font::draw(QPainter& p, QPointF at, const QString& text, QColor colour, Anchor anchor) const {
  if (text.isEmpty()) return;
  const QFontMetricsF fm(font_);
  double x = at.x(), base = at.y();
  switch (anchor) {
    case Anchor::LeftTop: base += fm.ascent(); break;
    case Anchor::RightTop:
      x -= fm.horizontalAdvance(text);
      base += fm.ascent();
      break;
    case Anchor::Middle:
      x -= fm.horizontalAdvance(text) / 2;
      // Centres the line's height on the point: ascent 10 and descent 4 put the baseline 3 lower,
      // with 7 above and 7 below.
      base += (fm.ascent() - fm.descent()) / 2;
      break;
    case Anchor::LeftBaseline: break;
  }
  p.save();
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setFont(font_);
  p.setPen(colour);
  p.drawText(QPointF(x, base), text);
  p.restore();
}

}  // namespace imaging
