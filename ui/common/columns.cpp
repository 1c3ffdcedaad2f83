#include "common/columns.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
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
// turns the wheel over a control the user has not focused into a wheel for
// the control's parents, and keeps the wheel from giving such controls the
// focus.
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
    switch (ev->type()) {
      case QEvent::Wheel:
        if (obj->isWidgetType() && is_value_control(obj) &&
            !(static_cast<QWidget*>(obj)->hasFocus() && obj->property(ARMED).toBool())) {
          // Ignored and consumed: the application hands the wheel on to the parent.
          ev->ignore();
          return true;
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        // A click arms the control also when it already had the focus (no
        // FocusIn comes then); it may land on the control's own line edit.
        if (obj->isWidgetType())
          if (QWidget* control = control_of(static_cast<QWidget*>(obj));
              control && control->isEnabled() && (control->focusPolicy() & Qt::ClickFocus))
            control->setProperty(ARMED, true);
        break;
      case QEvent::FocusIn:
        if (is_value_control(obj) && by_user(static_cast<QFocusEvent*>(ev)->reason())) obj->setProperty(ARMED, true);
        break;
      case QEvent::FocusOut: {
        // Leaving the window or opening the control's popup (its list, its
        // calendar) keeps what the user gave.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(ev)->reason();
        if (is_value_control(obj) && why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason &&
            !popup_open(static_cast<QWidget*>(obj)))
          obj->setProperty(ARMED, false);
        break;
      }
      case QEvent::Polish:
        if (obj->isWidgetType()) no_wheel_focus(static_cast<QWidget*>(obj));
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Set on a control the user focused himself: a window's first control gets
  // the focus when it opens, and the wheel over it must not change it.
  static constexpr const char* ARMED = "wheel_focus_by_user";

  static bool by_user(Qt::FocusReason why) {
    return why == Qt::MouseFocusReason || why == Qt::TabFocusReason || why == Qt::BacktabFocusReason ||
           why == Qt::ShortcutFocusReason;
  }

  // True while a popup of the control is open.
  static bool popup_open(const QWidget* control) {
    for (const QWidget* w = QApplication::activePopupWidget(); w; w = w->parentWidget())
      if (w == control) return true;
    return false;
  }

  // The value control that `w` is or is part of, within its window.
  static QWidget* control_of(QWidget* w) {
    for (; w; w = w->parentWidget()) {
      if (is_value_control(w)) return w;
      if (w->isWindow()) break;
    }
    return nullptr;
  }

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
