#include "widgetkit.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <vector>

namespace widgetkit {

namespace {

// Geometry, visibility and slider ranges of the window and all it holds.
std::vector<int> snapshot(const QWidget& window) {
  std::vector<int> out;
  auto add = [&out](const QWidget& w) {
    const QRect g = w.geometry();
    out.insert(out.end(), {g.x(), g.y(), g.width(), g.height(), w.isVisible() ? 1 : 0});
    if (const auto* s = qobject_cast<const QAbstractSlider*>(&w)) out.insert(out.end(), {s->minimum(), s->maximum()});
  };
  add(window);
  for (const QWidget* w : window.findChildren<QWidget*>()) add(*w);
  return out;
}

}  // namespace

bool settle(QWidget& window, int timeout_ms) {
  const QDeadlineTimer deadline(timeout_ms);
  if (!QTest::qWaitForWindowExposed(&window, timeout_ms)) return false;
  // Each pass delivers what the one before posted; a few passes in a row
  // that move nothing mean that the chain of layout work has run out.
  constexpr int QUIET_PASSES = 3;
  std::vector<int> last = snapshot(window);
  int quiet = 0;
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    std::vector<int> now = snapshot(window);
    if (now == last) {
      if (++quiet == QUIET_PASSES) return true;
    } else {
      quiet = 0;
      last = std::move(now);
    }
  }
  return false;
}

void wheel_over(QWidget* target, int notches) {
  QPointF at(target->width() / 2.0, target->height() / 2.0);
  const QPointF global = target->mapToGlobal(at);
  for (QWidget* w = target; w; w = w->parentWidget()) {
    QWheelEvent ev(at, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    const bool handled = QApplication::sendEvent(w, &ev);
    if ((handled && ev.isAccepted()) || w->isWindow()) return;
    at += w->pos();
  }
}

}  // namespace widgetkit
