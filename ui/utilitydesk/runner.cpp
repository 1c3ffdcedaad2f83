// The job runner and the result report shared by the batch dialogs.
#include "utilitydesk/utilitydesk.h"

#include "support/appinfo.h"
#include "tools/tools.h"

#include <QProgressDialog>

namespace utilitydesk {

ToolDialog::ToolDialog(Prompts prompts_, QWidget* parent) : QDialog(parent), prompts(std::move(prompts_)) {}

// Two handlers, for done and failed, share finish and target. Whatever they need from parent is
// copied or guarded before the worker starts, because they may run after the dialog has been
// deleted.
void _run_with_progress(ToolDialog* parent, const QString& title, int n, ui::common::Job fn, DoneFn done) {
  // A maximum of 0 would turn the bar into Qt's busy indicator, so an empty run gets 0..1.
  auto* dlg = new QProgressDialog(title, QStringLiteral("Huỷ"), 0, n > 1 ? n : 1, parent);
  dlg->setWindowModality(Qt::WindowModal);
  dlg->setMinimumDuration(200);
  // Parentless: the job may outlive the dialog that started it.
  auto* worker = new ui::common::Worker(std::move(fn));
  QPointer<QProgressDialog> progress(dlg);
  QPointer<ToolDialog> owner(parent);
  // Taken now, since a deleted dialog can no longer be asked for its parent.
  QPointer<QWidget> window(parent->parentWidget());
  const Prompts prompts = parent->prompts;
  // Must run before the cancel flag is read: closing a progress dialog emits canceled, which would
  // mark a finished run as cancelled if it still reached the worker.
  auto finish = [progress, worker] {
    if (!progress) return;
    // Closing is no cancel; then gone, so its show timer can never bring it back.
    QObject::disconnect(progress, nullptr, worker, nullptr);
    progress->reset();
    progress->close();
    progress->deleteLater();
  };
  auto target = [owner, window]() -> QWidget* { return owner ? static_cast<QWidget*>(owner.data()) : window.data(); };
  // With dlg as context the connection ends when the dialog is deleted.
  QObject::connect(worker, &ui::common::Worker::progress, dlg, [progress](int a, int) {
    if (progress) progress->setValue(a);
  });
  // The worker is its own context, so this runs even with both dialogs gone. deleteLater only
  // schedules the deletion, so reading the flag below is still valid.
  QObject::connect(worker, &ui::common::Worker::done, worker, [worker, finish, target, done](const std::any& r) {
    finish();
    worker->deleteLater();
    done(target(), r, worker->_cancel());
  });
  QObject::connect(worker, &ui::common::Worker::failed, worker,
                   [worker, finish, target, prompts](const QString& text) {
                     finish();
                     worker->deleteLater();
                     prompts.warning(target(), APP_NAME, text);
                   });
  QObject::connect(dlg, &QProgressDialog::canceled, worker, &ui::common::Worker::cancel);
  parent->_tool_worker = worker;
  worker->start();
}

QString report_text(int n, const QStringList& errors, const QString& dest, const QString& what, bool cancelled,
                    const Stopped& stopped) {
  // One arg call fills all places together, so a "%1" inside the folder's name is not replaced in
  // turn.
  QString text = QStringLiteral("Đã %1 %2 ảnh vào:\n%3").arg(what, QString::number(n), dest);
  // A stop outranks a cancel. Reached 12 of 40 reads as stopped at photo 12, with 28 remaining.
  if (!stopped.reason.isEmpty())
    text = QStringLiteral("Đã dừng ở ảnh thứ %1 trong %2 ảnh vì %3; %4 ảnh còn lại chưa được %5.\n")
               .arg(QString::number(stopped.reached), QString::number(stopped.total), stopped.reason,
                    QString::number(stopped.total - stopped.reached), what) +
           text;
  else if (cancelled)
    text = QStringLiteral("Đã HUỶ giữa chừng. ") + text;
  // The count covers all errors, the list only the first 8: 20 errors show "20" and 8 lines.
  if (!errors.isEmpty())
    text += QStringLiteral("\n\n%1 ảnh lỗi:\n%2").arg(QString::number(errors.size()), errors.mid(0, 8).join(QLatin1Char('\n')));
  return text;
}

void _report(QWidget* parent, int n, const QStringList& errors, const QString& dest, const QString& what,
             const Prompts& prompts, bool cancelled, const Stopped& stopped) {
  if (prompts.offer(parent, APP_NAME, report_text(n, errors, dest, what, cancelled, stopped), QStringLiteral("Mở thư mục"),
                    QStringLiteral("Đóng"), false))
    prompts.open_folder(dest);
}

// With 40 photos, 37 written and 3 failed make 40, so a late cancel is not reported; 20 written
// and 1 failed make 21, and it is.
void _report_batch(QWidget* parent, const tools::BatchResult& result, int total, const QString& dest,
                   const QString& what, const Prompts& prompts, bool cancelled) {
  // A cancel that came after the last photo stopped nothing.
  const bool halted = cancelled && result.written + int(result.errors.size()) < total;
  _report(parent, result.written, result.errors, dest, what, prompts, halted, {result.stopped, result.reached, total});
}

}  // namespace utilitydesk
