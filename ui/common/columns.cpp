#include "common/columns.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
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

// One filter for the application: it sits on every widget of a guarded tree,
// turns the wheel over an unfocused control into a wheel for the control's
// parent, and guards the widgets that are later polished inside the tree.
class WheelGuard : public QObject {
 public:
  static WheelGuard* get() {
    static WheelGuard* guard = [] {
      auto* g = new WheelGuard;
      g->setParent(QCoreApplication::instance());
      return g;
    }();
    return guard;
  }

  void guard(QWidget* w) {
    if (!w) return;
    w->installEventFilter(this);
    // The wheel must not give these the focus either.
    if (is_value_control(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
  }

  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Wheel) {
      if (is_value_control(obj) && !static_cast<QWidget*>(obj)->hasFocus()) {
        // Ignored and consumed: the application hands the wheel on to the parent.
        ev->ignore();
        return true;
      }
    } else if (ev->type() == QEvent::ChildPolished) {
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(ev)->child())) guard_wheel(child);
    }
    return false;
  }
};

}  // namespace

void guard_wheel(QWidget* root) {
  if (!root) return;
  WheelGuard* g = WheelGuard::get();
  g->guard(root);
  for (QWidget* w : root->findChildren<QWidget*>()) g->guard(w);
}

ScrollColumn::ScrollColumn(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (content) set_content(content);
}

void ScrollColumn::set_content(QWidget* content) {
  setWidget(content);
  guard_wheel(content);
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
