#include "common/wraplabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui::common {

namespace {

constexpr int MIN_CHARS = 8;     // narrowest width, in average characters
constexpr int PREFERRED_W = 240;  // width asked for when there is room

}  // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrapLabel::layout_text(int width, QPainter* painter) const {
  const QRect box = contentsRect();
  const int m = margin();
  const int inner = std::max(1, width - (this->width() - box.width()) - 2 * m);
  QString shown = text();
  shown.replace(QChar('\n'), QChar::LineSeparator);
  QTextLayout layout(shown, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF fm(font());
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(inner);
    line.setPosition(QPointF(0, y));
    y += fm.lineSpacing();
  }
  layout.endLayout();
  if (painter) {
    painter->setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(painter, QPointF(box.left() + m, box.top() + m));
  }
  return int(std::ceil(y)) + 2 * m + (this->height() - box.height());
}

QSize WrapLabel::sizeHint() const {
  int natural = 0;
  for (const QString& line : text().split(QChar('\n'))) natural = std::max(natural, fontMetrics().horizontalAdvance(line));
  const int frame = width() - contentsRect().width();
  const int w = std::min(PREFERRED_W, natural + frame + 2 * margin() + 1);
  return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const {
  const int w = fontMetrics().averageCharWidth() * MIN_CHARS;
  return {w, fontMetrics().height()};
}

int WrapLabel::heightForWidth(int width) const { return text().isEmpty() ? 0 : layout_text(width); }

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption opt;
  opt.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
  layout_text(width(), &painter);
}

ElideLabel::ElideLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setText(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElideLabel::sizeHint() const {
  const int frame = width() - contentsRect().width() + 2 * margin();
  return {fontMetrics().horizontalAdvance(text()) + frame + 1, fontMetrics().height() + 2 * margin()};
}

QSize ElideLabel::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * MIN_CHARS, fontMetrics().height() + 2 * margin()};
}

QString ElideLabel::shown_text() const {
  const int room = contentsRect().width() - 2 * margin();
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

bool ElideLabel::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (shown_text() != text()) QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
    else QToolTip::hideText();
    return true;
  }
  return QLabel::event(e);
}

void ElideLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption opt;
  opt.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
  const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  painter.drawText(box, int(alignment()) | Qt::TextSingleLine, shown_text());
}

}  // namespace ui::common
