/*
 * Runs a job in a worker while a window-modal progress dialog shows how far it is. run() refuses a
 * busy slot, builds the dialog, connects the worker's signals and then starts it. Both endings
 * close the dialog and schedule the worker's deletion before the caller's handler is told.
 */
#include "pagewright/jobs.h"

#include "common/guard.h"
#include "common/progress.h"

#include <QEvent>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>

namespace pagewright::jobs {

namespace {

// A close request does not end the dialog (the job still runs); Esc is the
// cancel button.
class CloseGuard : public QObject {
 public:
  CloseGuard(QPushButton* cancel, QObject* parent) : QObject(parent), cancel_(cancel) {}

 protected:
  // Returning true keeps both events from QProgressDialog, whose own handling would close or
  // cancel it. Esc is turned into a click, so it takes the same path as the button.
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::Close) {
      ev->ignore();
      return true;
    }
    if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape) {
      if (cancel_) cancel_->click();
      return true;
    }
    return QObject::eventFilter(obj, ev);
  }

 private:
  QPointer<QPushButton> cancel_;
};

}  // namespace

ui::common::Worker* run(QWidget* parent, QPointer<ui::common::Worker>& slot, const Spec& spec, ui::common::Job job,
                        Handlers handlers) {
  using ui::common::Worker;
  if (slot && slot->isRunning()) {
    if (handlers.status) handlers.status(spec.busy);
    return nullptr;
  }
  auto* dlg = new QProgressDialog(spec.label, QString(), 0, spec.maximum, parent);
  auto* cancel = new QPushButton(QStringLiteral("Huỷ"), dlg);
  dlg->setCancelButton(cancel);
  dlg->setWindowModality(Qt::WindowModal);
  dlg->setMinimumDuration(spec.min_duration);
  if (!spec.window_title.isEmpty()) dlg->setWindowTitle(spec.window_title);
  dlg->installEventFilter(new CloseGuard(cancel, dlg));
  // QProgressDialog expects its minimum as the first value and times its delayed appearance from
  // there, so the minimum duration is set earlier.
  dlg->setValue(0);

  auto* w = new Worker(std::move(job), parent);
  QPointer<QProgressDialog> pd(dlg);
  QObject::connect(w, &Worker::progress, dlg, [pd](int a, int) {
    if (pd) pd->setValue(a);
  });
  QObject::connect(cancel, &QPushButton::clicked, w, &Worker::cancel);
  QObject::connect(w, &Worker::done, w, [w, pd, parent, done = handlers.done](const std::any& result) {
    // Read first, while the worker is certainly alive; deleteLater then frees it only after
    // control is back in the event loop.
    const bool cancelled = w->_cancel();
    ui::common::finish_progress(pd);
    w->deleteLater();
    if (done) ui::common::guarded(parent, QStringLiteral("Orvan Album"), [&] { done(result, cancelled); });
  });
  QObject::connect(w, &Worker::failed, w,
                   [w, pd, title = spec.fail_title, failed = handlers.failed](const QString& text) {
                     ui::common::finish_progress(pd);
                     w->deleteLater();
                     if (failed) failed(title, text);
                   });
  // Filled before the start, so a second call finds the running worker. The QPointer clears itself
  // when the worker is deleted.
  slot = w;
  w->start();
  return w;
}

}  // namespace pagewright::jobs
