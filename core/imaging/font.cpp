#include "imaging/font.h"

#include "support/fontfiles.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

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
