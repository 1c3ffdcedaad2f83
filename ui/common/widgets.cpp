/*
 * Builds small ready-made widgets: labels with fixed styles, a brand image painted at run time, a
 * slider and a progress row. The builder functions keep no state and return a new widget owned by
 * the given parent, or by the caller when there is none. ProgressRow does hold state: attach()
 * ties it to one Worker at a time, the owner moves the bar, and the worker's signals or its
 * deletion bring the row back to rest through ended().
 */
#include "common/widgets.h"

#include "common/style.h"
#include "common/worker.h"
#include "common/wraplabel.h"
#include "support/appinfo.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace ui::common {

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

namespace {

QLabel* style_hint(QLabel* l) {
  l->setObjectName(QStringLiteral("hint"));
  l->setStyleSheet(QStringLiteral("color:#9a978f; font-size:9pt;"));
  return l;
}

}  // namespace

QLabel* hint(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  return style_hint(l);
}

QLabel* path_hint(const QString& text, QWidget* parent) { return style_hint(new WrapLabel(text, parent)); }

QLabel* title_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setObjectName(QStringLiteral("title"));
  l->setStyleSheet(QStringLiteral("font-size:13pt; font-weight:700; padding:2px 0 4px 0;"));
  return l;
}

QLabel* brand_label(int size, const QColor& color, QWidget* parent) {
  size = std::max(size, 8);
  const QString name = QString::fromUtf8(APP_NAME);
  QFont font;
  font.setBold(true);
  // With size 30 the name's font is 30 * 55 / 100 = 16 pixels, the gap 7 and the badge letter's
  // font 18; at size 8 both fonts stop at 6.
  font.setPixelSize(std::max(6, size * 55 / 100));
  const QFontMetrics fm(font);
  const int gap = size / 4;
  const int w = size + gap + fm.horizontalAdvance(name) + 2;
  const qreal dpr = 2.0;
  // The pixmap holds twice the pixels in each direction; with the ratio set before painting, the
  // coordinates below stay in logical pixels.
  QPixmap pm(QSize(w, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(0, 0, size, size), size * 0.25, size * 0.25);
    p.fillPath(badge, ACCENT);
    QFont mark = font;
    mark.setPixelSize(std::max(6, size * 62 / 100));
    p.setFont(mark);
    p.setPen(QColor(0x1b, 0x1b, 0x1b));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, name.left(1));
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(size + gap, 0, w - size - gap, size), Qt::AlignVCenter | Qt::AlignLeft, name);
  }
  auto* l = new QLabel(parent);
  l->setPixmap(pm);
  l->setAccessibleName(name);
  l->setToolTip(name);
  return l;
}

QString literal(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QSlider* slider(int lo, int hi, int value, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  // The range comes first: setValue clamps to the current range, and a new slider's is 0 to 99.
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

ProgressRow::ProgressRow(QWidget* parent) : QWidget(parent) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 1);
  bar_->reset();  // empty until a run starts
  bar_->setTextVisible(true);
  cancel_ = new QToolButton(this);
  cancel_->setText(QStringLiteral("Huỷ"));
  cancel_->setToolTip(QStringLiteral("Dừng công việc đang chạy"));
  cancel_->setEnabled(false);
  lay->addWidget(bar_, 1);
  lay->addWidget(cancel_);
  connect(cancel_, &QToolButton::clicked, this, [this]() {
    if (worker_) worker_->cancel();
    cancel_->setEnabled(false);
  });
}

void ProgressRow::attach(Worker* worker) {
  // Without this the end of an earlier worker would reset the row during the new run, and
  // attaching the same worker twice would connect it twice.
  if (worker_) disconnect(worker_, nullptr, this, nullptr);
  worker_ = worker;
  cancel_->setEnabled(worker != nullptr);
  if (!worker) return;
  bar_->setValue(bar_->minimum());  // a new job starts from nothing, not where the last one stopped
  connect(worker, &Worker::ending, this, &ProgressRow::ended);
  // A worker deleted in mid-run emits no ending, so its destruction must end the row too.
  connect(worker, &QObject::destroyed, this, &ProgressRow::ended);
}

// worker_ stays set, but only attach() turns the button on again, so each new run needs its own
// attach().
void ProgressRow::ended() {
  bar_->reset();
  cancel_->setEnabled(false);
}

void ProgressRow::setMaximum(int maximum) { bar_->setMaximum(maximum); }

void ProgressRow::setValue(int value) { bar_->setValue(value); }

}  // namespace ui::common
