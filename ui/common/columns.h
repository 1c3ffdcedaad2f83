#pragma once
// Scrolling columns: side columns, settings pages and dialog bodies that
// scroll when the window is short. The wheel over a slider, spin box or
// combo box without the keyboard focus scrolls the column and never changes
// the value; once a click or Tab has given the control the focus, the wheel
// steps it as usual.
#include <QScrollArea>

namespace ui::common {

// Guards every slider, spin box and combo box under `root` (root included)
// as above, and those that come under it later. Scroll bars and lists keep
// their own wheel. Calling it again on the same tree changes nothing.
void guard_wheel(QWidget* root);

// A vertical scroll area for a column: its content spans the area's width
// (no horizontal bar), no frame, its controls guarded by guard_wheel. It asks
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
