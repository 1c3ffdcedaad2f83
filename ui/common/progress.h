#pragma once
// Progress dialogs that end for good when their job ends.
class QProgressDialog;

namespace ui::common {

// Ends a progress dialog: its signals are cut, its show timer is stopped
// (reset), it is hidden and deleted once control is back in the event loop,
// so a dialog that had not shown yet can never appear later over another
// box. Ending is not a cancel. Accepts null.
void finish_progress(QProgressDialog* dialog);

}  // namespace ui::common
