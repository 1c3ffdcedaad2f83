#include "common/columns.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace ui::common {

namespace {

bool is_value_control(const QObject* o) {
  if (qobject_cast<const QScrollBar*>(o)) return false;
  return qobject_cast<const QAbstractSlider*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
         qobject_cast<const QComboBox*>(o);
}

// The application's one wheel filter: it sees every event of every widget,
// turns the wheel over an unfocused control into a wheel for the control's
// parents, and keeps the wheel from giving such controls the focus.
class WheelGuard : public QObject {
 public:
  static void install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    static QPointer<WheelGuard> guard;
    if (guard && guard->parent() == app) return;
    guard = new WheelGuard;
    guard->setParent(app);
    app->installEventFilter(guard);
    // Widgets polished before the guard came.
    for (QWidget* w : QApplication::allWidgets()) no_wheel_focus(w);
  }

  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Wheel) {
      if (obj->isWidgetType() && is_value_control(obj) && !static_cast<QWidget*>(obj)->hasFocus()) {
        // Ignored and consumed: the application hands the wheel on to the parent.
        ev->ignore();
        return true;
      }
    } else if (ev->type() == QEvent::Polish && obj->isWidgetType()) {
      no_wheel_focus(static_cast<QWidget*>(obj));
    }
    return false;
  }

 private:
  // The wheel must not give these the focus (the application gives it before
  // the filter sees the wheel).
  static void no_wheel_focus(QWidget* w) {
    if (is_value_control(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
  }
};

}  // namespace

void install_wheel_guard() { WheelGuard::install(); }

ScrollColumn::ScrollColumn(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  install_wheel_guard();
  if (content) set_content(content);
}

void ScrollColumn::set_content(QWidget* content) {
  setWidget(content);
  updateGeometry();
}

QSize ScrollColumn::sizeHint() const {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int f = 2 * frameWidth();
  if (!widget()) return QScrollArea::sizeHint();
  const QSize s = widget()->sizeHint();
  return {s.width() + f + bar, s.height() + f};
}

QSize ScrollColumn::minimumSizeHint() const {
  QSize s = QScrollArea::minimumSizeHint();
  if (widget()) {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    s.setWidth(std::max(s.width(), widget()->minimumSizeHint().width() + 2 * frameWidth() + bar));
  }
  return s;
}

}  // namespace ui::common
