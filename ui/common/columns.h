#pragma once
// Scrolling columns: side columns, settings pages and dialog bodies that
// scroll when the window is short; and the application's wheel guard.
#include <QScrollArea>

namespace ui::common {

// The wheel over a slider, spin box or combo box without the keyboard focus
// never changes its value: it goes on to what holds the control (a column
// scrolls; elsewhere nothing happens), and it never gives such a control the
// focus. Once a click or Tab has given the control the focus, the wheel steps
// it as usual; a click into a control that already had the focus (its window
// gave it on opening) arms it all the same, also when it lands on the
// control's line edit. Scroll bars and lists keep their own wheel. One filter
// on the application covers every window, dialog and widget, also those made
// later; the shell installs it at start-up, and calling it again changes
// nothing.
void install_wheel_guard();

// A vertical scroll area for a column: its content spans the area's width
// (no horizontal bar), no frame (the wheel guard installed). It asks
// for the content's whole size and is never narrower than the content's
// minimum width plus the scroll bar, so nothing is cut at the right edge.
class ScrollColumn : public QScrollArea {
  Q_OBJECT
 public:
  explicit ScrollColumn(QWidget* content = nullptr, QWidget* parent = nullptr);

  // Puts `content` in the area (replacing what was there) and guards it.
  void set_content(QWidget* content);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

}  // namespace ui::common
