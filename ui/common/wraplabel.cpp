/*
 * Two labels that lay out and paint their own text instead of leaving it to QLabel. WrapLabel
 * sends measuring, line listing and painting through layout_text(), so the height given to layouts
 * comes from the same line breaks that are drawn. ElideLabel cuts its one line in shown_text(),
 * which painting and the tooltip check both use.
 */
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

// A word joiner after each sign inside a word that holds a slash (a path):
// the line breaker would otherwise break it after its first "/" or at a "-"
// and leave a stub of the path at a line's end. A path longer than a line is
// still broken, anywhere.
QString keep_paths_whole(const QString& text) {
  QString out;
  out.reserve(text.size() + 16);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QStringView word = QStringView(text).mid(start, end - start);
    // In "a/b-c" a joiner goes after the "/" and the "-"; a word without a slash, such as "x-y",
    // passes unchanged and may still break at its hyphen.
    if (word.contains(QChar('/'))) {
      for (qsizetype i = 0; i < word.size(); ++i) {
        out += word[i];
        const bool sign = !word[i].isLetterOrNumber() && !word[i].isMark();
        // None at the word's end, where a break is wanted, and none before a combining mark, which
        // must stay next to its base character.
        if (sign && i + 1 < word.size() && !word[i + 1].isMark()) out += QChar(0x2060);
      }
    } else {
      out += word;
    }
    while (end < text.size() && text[end].isSpace()) out += text[end++];
    start = end;
  }
  return out;
}

}  // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrapLabel::layout_text(int width, QPainter* painter, QStringList* lines) const {
  const QRect box = contentsRect();
  const int m = margin();
  // The frame is measured on the label's present size and taken off the asked width: a label 200
  // wide with 196 inside and no margin, asked about 240, gives 236 for the text.
  const int inner = std::max(1, width - (this->width() - box.width()) - 2 * m);
  QString shown = text();
  // QTextLayout lays out a single paragraph and breaks at a line separator, not at a newline.
  shown.replace(QChar('\n'), QChar::LineSeparator);
  shown = keep_paths_whole(shown);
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
    // Line positions count the joiners, so the piece is cut from shown first and cleaned
    // afterwards.
    if (lines) lines->append(shown.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed());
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
  // A widest line of 100 pixels without frame or margin asks for 101; one of 500 stops at 240 and
  // wraps, and the height follows from that width.
  const int w = std::min(PREFERRED_W, natural + frame + 2 * margin() + 1);
  return {w, heightForWidth(w)};
}

QSize WrapLabel::minimumSizeHint() const {
  const int w = fontMetrics().averageCharWidth() * MIN_CHARS;
  return {w, fontMetrics().height()};
}

int WrapLabel::heightForWidth(int width) const { return text().isEmpty() ? 0 : layout_text(width); }

QStringList WrapLabel::lines_at(int width) const {
  QStringList lines;
  if (!text().isEmpty()) layout_text(width, nullptr, &lines);
  return lines;
}

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption opt;
  opt.initFrom(this);
  // QLabel's own painting is not called, so a style sheet's background and border are drawn here.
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
  // At this width shown_text() has room for the text plus one pixel, so nothing is cut.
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
  // A tooltip set on the label goes the normal way through QLabel; otherwise the full text appears
  // only while the line is cut.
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
