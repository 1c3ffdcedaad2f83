#pragma once
// Windows that fit the screen with their frame: the main window, dialogs and
// message boxes open inside the screen's available area, title bar included,
// also before the window manager has told how large its frame is.
#include <QMargins>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

namespace ui::common {

// Room kept for a window manager's frame while the frame is not known: a
// title bar of 40 pixels above, a border on each side and a grip below.
inline constexpr int FRAME_TITLE = 40;
inline constexpr int FRAME_SIDE = 4;
inline constexpr int FRAME_BOTTOM = 8;

// The available area (the screen without panels) of the screen `w` is shown
// on, or of its parent window's screen; the primary screen's for nullptr.
QRect available_area(const QWidget* w);

// The frame around a top-level `w`: the larger of the room above and the
// frame that `w` or its parent window already has on screen.
QMargins frame_room(const QWidget* w);

// The largest client size whose frame fits the available area.
QSize room_for(const QWidget* w);

// Gives a top-level `w` the size `wanted`, bounded by room_for, and places it
// centred over its parent window (or the screen) with its whole frame inside
// the available area. Dialogs call it once built, before they are shown.
void fit_window(QWidget* w, QSize wanted);

// fit_window with the dialog's own size hint (or its current size when that is
// larger, for dialogs that resized themselves).
void fit_dialog(QDialog* dlg);

// Widens a message box or a small dialog so that its title can be read whole
// in the title bar (within the available area). The application's message
// boxes and input dialogs go through it.
void fit_title(QDialog* box);

}  // namespace ui::common
