/*
 * Computes window geometry so that a client area and its frame stay inside the usable part of a
 * screen. available_area() picks the screen and frame_room() the margins; room_for() subtracts one
 * from the other, and fit_window() uses all three to size and place a window. fit_dialog() only
 * chooses the size to ask for. fit_title() widens a box through its layout or minimum width and
 * does not move it.
 */
#include "common/fit.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace ui::common {

namespace {

const QWidget* parent_window(const QWidget* w) {
  // The parent may be a widget deep inside a window; its top-level window is what has a frame and
  // a place on screen.
  const QWidget* p = w ? w->parentWidget() : nullptr;
  return p ? p->window() : nullptr;
}

// The frame a shown window has on screen (zero where the platform draws none).
QMargins shown_frame(const QWidget* w) {
  if (!w || !w->isVisible()) return {};
  const QRect f = w->frameGeometry();
  const QRect g = w->geometry();
  // Both rectangles end at their last pixel, so the differences are exact: a frame 808 wide at 0
  // ends at 807, a client 800 wide at 4 ends at 803, which leaves 4 on the right.
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

QMargins larger(const QMargins& a, const QMargins& b) {
  return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
          std::max(a.bottom(), b.bottom())};
}

}  // namespace

QRect available_area(const QWidget* w) {
  const QScreen* screen = nullptr;
  // A hidden parent is passed over in favour of the screen of w itself, then the primary one.
  if (const QWidget* p = parent_window(w); p && p->isVisible()) screen = p->screen();
  if (!screen && w) screen = w->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
}

QMargins frame_room(const QWidget* w) {
  QMargins m(FRAME_SIDE, FRAME_TITLE, FRAME_SIDE, FRAME_BOTTOM);
  m = larger(m, shown_frame(w));
  m = larger(m, shown_frame(parent_window(w)));
  return m;
}

QSize room_for(const QWidget* w) {
  const QRect area = available_area(w);
  const QMargins m = frame_room(w);
  // With the default margins an area of 1920 x 1040 leaves 1912 x 992. The lower bound of 1 keeps
  // the size valid on a tiny area.
  return {std::max(1, area.width() - m.left() - m.right()), std::max(1, area.height() - m.top() - m.bottom())};
}

void fit_window(QWidget* w, QSize wanted) {
  if (!w) return;
  const QRect area = available_area(w);
  const QMargins m = frame_room(w);
  const QSize size = wanted.boundedTo(room_for(w)).expandedTo(QSize(1, 1));
  QRect anchor = area;
  if (const QWidget* p = parent_window(w); p && p->isVisible()) anchor = p->geometry();
  QRect client(QPoint(0, 0), size);
  client.moveCenter(anchor.center());
  QRect frame = client.marginsAdded(m);
  // Right and bottom are corrected first, left and top last, so a frame larger than the area still
  // shows its title bar and left edge.
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  // setGeometry() takes the client rectangle, so the margins added above come off again.
  w->setGeometry(frame.marginsRemoved(m));
}

void fit_dialog(QDialog* dlg) {
  if (!dlg) return;
  QSize wanted = dlg->sizeHint().expandedTo(dlg->minimumSizeHint());
  // Until something resizes the dialog, size() is only Qt's initial value and would make small
  // dialogs too large.
  if (dlg->testAttribute(Qt::WA_Resized)) wanted = wanted.expandedTo(dlg->size());
  fit_window(dlg, wanted);
}

void fit_title(QDialog* box) {
  if (!box) return;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  // The title as the window manager shows it (the platform adds the
  // application's display name), the window's icon and three buttons.
  QString shown = box->windowTitle();
  const QString app = QGuiApplication::applicationDisplayName();
  if (!shown.isEmpty() && !app.isEmpty() && shown != app) shown += QStringLiteral(" \u2014 ") + app;
  const int title = QFontMetrics(font).horizontalAdvance(shown) + 140;
  const int width = std::min(title, room_for(box).width());
  if (width <= 0) return;
  auto* grid = qobject_cast<QMessageBox*>(box) ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
  // A message box sets its own fixed size from its layout.
  if (grid) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
    return;
  }
  // An input dialog makes its layout when first asked for its size, and
  // that layout then sets the dialog's minimum size itself.
  box->minimumSizeHint();
  QLayout* layout = box->layout();
  const auto c = layout ? layout->sizeConstraint() : QLayout::SetDefaultConstraint;
  // With these constraints the layout sets the dialog's minimum itself and would overwrite
  // setMinimumWidth(), so the width is requested from inside the layout.
  if (c == QLayout::SetMinimumSize || c == QLayout::SetFixedSize || c == QLayout::SetMinAndMaxSize)
    layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
  else
    box->setMinimumWidth(std::max(box->minimumWidth(), width));
}

}  // namespace ui::common
