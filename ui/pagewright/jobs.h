#pragma once
// The design tab's long operations: a Worker job behind a window-modal
// progress dialog.
//
// - Only "Huỷ" (or Esc) cancels; closing the dialog does nothing, and the
//   dialog is ended through finish_progress, which is not a cancel either.
//   The done handler is told whether the user cancelled.
// - A running worker is never destroyed: it deletes itself once it has
//   delivered `done` or `failed`. While a job of a kind runs, another one of
//   the same kind is refused with a status message.
#include "common/worker.h"

#include <QPointer>
#include <QString>

#include <any>
#include <functional>

class QWidget;

namespace pagewright::jobs {

struct Spec {
  QString label;        // dialog text
  int maximum = 100;    // the dialog's own units, as the job reports them
  QString fail_title;   // warning box title of a failure
  QString busy;         // status text when a job of this kind still runs
  int min_duration = 300;  // ms before the dialog shows; 0 shows it at once
  QString window_title;    // the dialog's own title; none when empty
};

struct Handlers {
  // The job's result and whether the user asked it to stop.
  std::function<void(const std::any& result, bool cancelled)> done;
  std::function<void(const QString& title, const QString& text)> failed;
  std::function<void(const QString& text)> status;
};

// Starts `job` and keeps its worker in `slot` until it has ended. Returns the
// worker, or nullptr when the slot's previous job still runs.
ui::common::Worker* run(QWidget* parent, QPointer<ui::common::Worker>& slot, const Spec& spec, ui::common::Job job,
                        Handlers handlers);

}  // namespace pagewright::jobs
