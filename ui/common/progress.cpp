#include "common/progress.h"

#include <QProgressDialog>

namespace ui::common {

void finish_progress(QProgressDialog* dialog) {
  if (!dialog) return;
  dialog->disconnect();
  // reset() stops the minimum-duration timer, which hide() alone leaves running.
  dialog->reset();
  dialog->hide();
  dialog->deleteLater();
}

}  // namespace ui::common
