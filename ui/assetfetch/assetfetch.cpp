/*
 * Runs resource jobs on a worker thread while the GUI thread shows a progress dialog, then turns
 * the outcome into message boxes and a bool. Both entry points, the start-up check and the install
 * from the menu, wrap their work as a DownloadThread::Job and hand it to run_job, which processes
 * events until the job has reported. The worker reaches the GUI through queued signals and, for
 * the replace question, through a blocking call. A failure with an empty message ends either path
 * without a box.
 */
#include "assetfetch/assetfetch.h"

#include "common/fit.h"
#include "common/guard.h"
#include "support/appinfo.h"
#include "support/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

#include <algorithm>

namespace assetfetch {

namespace {

constexpr qint64 MIB = 1 << 20;

QString intro_text() {
  return QStringLiteral("Đang chuẩn bị tài nguyên lần đầu…\n(chỉ tải một lần, các lần sau mở nhanh)");
}

// Written on the GUI thread only: ok, err and done by the slot for the thread's done signal,
// detail and declined after the thread has been joined.
struct State {
  bool ok = false;
  QString err;
  bool done = false;
  QString detail;
  bool declined = false;
};

// One run of `job` on a DownloadThread behind dlg; the updater's verdict.
// Progress labels start with `lead`.
State run_job(QProgressDialog& dlg, DownloadThread::Job job,
              const QString& lead = QStringLiteral("Đang tải tài nguyên… ")) {
  DownloadThread thread(std::move(job));
  State state;
  // The signals are emitted on the worker, but dlg as context object lives on the GUI thread, so
  // these lambdas are queued and run inside processEvents below. That is why they may touch the
  // dialog and state without a lock.
  QObject::connect(&thread, &DownloadThread::prog, &dlg, [&dlg, lead](qint64 a, qint64 b) {
    if (const std::optional<Shown> s = progress_text(a, b, lead)) {
      dlg.setValue(s->value);
      dlg.setLabelText(s->label);
    }
  });
  QObject::connect(&thread, &DownloadThread::msg, &dlg, [&dlg](const QString& s) { dlg.setLabelText(s); });
  QObject::connect(&thread, &DownloadThread::done, &dlg, [&dlg, &state](bool ok, const QString& err) {
    state.ok = ok;
    state.err = err;
    state.done = true;
    dlg.reset();
  });
  // Cancelling only sets the atomic flag, which the job polls through its Cancelled callback. The
  // loop below still waits for the job to return and report.
  QObject::connect(&dlg, &QProgressDialog::canceled, &thread, &DownloadThread::cancel, Qt::DirectConnection);
  thread.start();
  while (!state.done) {
    QCoreApplication::processEvents();
    // Sleeps up to 30 ms so that the loop does not spin. The wait must stay bounded: the worker
    // may be blocked in asker's question, which is answered only when processEvents runs again.
    thread.wait(30);
  }
  // done is emitted from inside run(), so the thread may still be finishing. It has to end before
  // detail and declined are read and before the QThread object is destroyed.
  thread.wait();
  state.detail = thread.detail;
  state.declined = thread.declined;
  return state;
}

// A question asked from the install's thread, answered on the GUI thread
// (run_job keeps processing its events while it waits). The progress dialog
// is shown first and the box belongs to it: it would otherwise show itself
// over the box, which then could not be answered.
updater::Confirm asker(QProgressDialog* dlg, const ui::common::Prompts& prompts, const QString& title) {
  return [dlg, prompts, title](const QStringList& replaced) {
    bool yes = false;
    // The worker stops here until the GUI thread has run the lambda, so capturing yes by reference
    // holds. Called on the GUI thread itself, this connection type would deadlock.
    QMetaObject::invokeMethod(
        dlg,
        [&] {
          dlg->show();
          yes = prompts.question(dlg, title, replace_question(replaced));
        },
        Qt::BlockingQueuedConnection);
    return yes;
  };
}

// The refusal, with the library's words in the box's details when it gave any;
// the user's own "no" to replacing is only said.
void refuse(const FetchServices& services, QWidget* parent, const QString& title, const State& state) {
  // The user's own refusal is tested first, so it gets the plain information box even if detail is
  // filled. Without a refused handler the critical box shows err alone.
  if (state.declined)
    services.prompts.information(parent, title, state.err);
  else if (!state.detail.isEmpty() && services.refused)
    services.refused(parent, title, state.err, state.detail);
  else
    services.prompts.critical(parent, title, state.err);
}

}  // namespace

DownloadThread::DownloadThread() : DownloadThread(updater::ensure_resources) {}

DownloadThread::DownloadThread(Job job) : job_(std::move(job)) {}

void DownloadThread::run() {
  try {
    const updater::Verdict v = job_([this](qint64 a, qint64 b) { emit prog(a, b); },
                                    [this](const QString& s) { emit msg(s); }, [this] { return _cancel.load(); });
    // Set before done is emitted; the reader joins the thread first, so these plain members need
    // no lock.
    detail = v.detail;
    declined = v.declined;
    emit done(v.first, v.second);
  } catch (...) {
    // An exception must not leave run(), and without this signal run_job's loop would not end.
    // detail stays empty here, so refuse falls back to the critical box.
    emit done(false, ui::common::current_error_text());
  }
}

// Example: 5242880 of 20971520 bytes gives value 25 and label "5/20 MB" after the lead, a MB being
// 1048576 bytes rounded down. The value is held within 0 to 100, while the label keeps the real
// count, so 30 of 20 MB shows 100 and "30/20 MB". For an unknown total run_job leaves the dialog
// unchanged.
std::optional<Shown> progress_text(qint64 done, qint64 total, const QString& lead) {
  if (total <= 0) return std::nullopt;
  const qint64 a = std::max<qint64>(done, 0);
  // a * 100 stays far inside qint64 for any real size.
  const int value = int(std::min<qint64>(100, a * 100 / total));
  return Shown{value, lead + QString::number(a / MIB) + QStringLiteral("/") + QString::number(total / MIB) +
                          QStringLiteral(" MB")};
}

bool ensure_resources_ui(QWidget* parent) { return ensure_resources_ui(parent, FetchServices()); }

bool ensure_resources_ui(QWidget* parent, const FetchServices& services) {
  const QString res = QDir::cleanPath(paths::RES());
  // Resources with a models folder outside RES_DL are used as they are, with no dialog. A path
  // equal to RES_DL still goes through the ensure job. Both paths are cleaned so that a trailing
  // slash does not make them differ.
  if (QFileInfo(res + QStringLiteral("/models")).isDir() && res != QDir::cleanPath(paths::RES_DL())) return true;

  QProgressDialog dlg(intro_text(), QStringLiteral("Huỷ"), 0, 100, parent);
  dlg.setWindowTitle(QString::fromUtf8(APP_NAME) + QStringLiteral(" · Tải tài nguyên"));
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setMinimumWidth(460);
  ui::common::fit_title(&dlg);
  // With Qt's defaults, reaching 100 would reset and hide the dialog while the job may still be
  // running.
  dlg.setAutoClose(false);
  dlg.setAutoReset(false);
  dlg.setValue(0);
  if (services.watch) services.watch(dlg);

  State state = run_job(dlg, services.ensure);
  const QString title = QString::fromUtf8(APP_NAME);
  // An install that succeeds or fails without text ends the loop through this condition; one that
  // fails with text returns below. Only a cancelled picker comes round again, with state
  // unchanged, so the same message is shown.
  while (!state.ok && !state.err.isEmpty()) {
    // Nothing was fetched: offer a pack the user has.
    const int pick = services.prompts.choose_button(
        parent, title, state.err,
        {QStringLiteral("Cài từ thư mục…"), QStringLiteral("Cài từ tệp .zip…"), QStringLiteral("Để sau")});
    QString source;
    if (pick == 0)
      source = services.prompts.pick_folder(parent, QStringLiteral("Chọn thư mục tài nguyên"), QDir::homePath());
    else if (pick == 1)
      source = services.prompts.open_file(parent, QStringLiteral("Chọn tệp tài nguyên .zip"), QDir::homePath(),
                                          QStringLiteral("Tệp nén (*.zip)"));
    else
      return false;
    if (source.isEmpty()) continue;  // picker cancelled: back to the choice
    // The first run left its own text and value in the dialog, which is used again for the
    // install.
    dlg.setLabelText(intro_text());
    dlg.setValue(0);
    if (services.watch) services.watch(dlg);
    const auto install = services.install;
    const updater::Confirm confirm = asker(&dlg, services.prompts, title);
    // A Job takes three callbacks; the lambda binds the source and the replace question that
    // install needs as well.
    state = run_job(dlg, [install, source, confirm](const updater::Progress& p, const updater::Status& s,
                                                    const updater::Cancelled& c) {
      return install(source, p, s, c, confirm);
    });
    dlg.hide();
    if (!state.ok && !state.err.isEmpty()) {
      refuse(services, parent, title, state);
      return false;
    }
  }
  return state.ok;
}

bool install_resources_ui(QWidget* parent) { return install_resources_ui(parent, FetchServices()); }

// The two-argument arg() fills both places in one pass, so a percent sign and digit in the model
// list is not taken for a place marker.
QString install_intro() {
  return QStringLiteral(
             "Cài tài nguyên từ một thư mục hoặc tệp .zip có thư mục models, mockup hay text_png, hoặc chọn thẳng "
             "các tệp mô hình (.onnx, .npz).\n\n"
             "Chương trình dùng các tệp mô hình sau, đúng từng tên:\n%1\n"
             "Tệp mang tên khác không được dùng nên không được cài. Mỗi mô hình được thử nạp trước khi cài; mô "
             "hình không nạp được thì không được cài.\n\n"
             "Tài nguyên được cài vào thư mục tài nguyên của bạn:\n%2\n"
             "Mô hình nằm trong thư mục con “models”; bạn cũng có thể tự chép các tệp vào đó rồi mở lại chương trình.")
      .arg(updater::models_text(), QDir::toNativeSeparators(paths::RES_DL()));
}

// Lists at most ten entries: for 12 it shows ten bullets and a line for 2 more, while the opening
// count still says 12.
QString replace_question(const QStringList& replaced) {
  QStringList shown;
  for (const QString& r : replaced.mid(0, 10)) shown << QStringLiteral("• ") + r;
  if (replaced.size() > 10) shown << QStringLiteral("… và %1 mục khác").arg(replaced.size() - 10);
  return QStringLiteral("Thư mục tài nguyên đã có %1 mục cùng tên:\n%2\n\nThay bằng bản mới?")
      .arg(replaced.size())
      .arg(shown.join(QLatin1Char('\n')));
}

// Asks for the source before the dialog exists, so leaving at the choice shows no progress at all.
// Just one of source and files is filled when the loop ends.
bool install_resources_ui(QWidget* parent, const FetchServices& services) {
  const QString title = QString::fromUtf8(INSTALL_TITLE);
  const QString ask = install_intro();
  QString source;
  QStringList files;
  for (;;) {
    const int pick = services.prompts.choose_button(
        parent, title, ask,
        {QStringLiteral("Từ thư mục…"), QStringLiteral("Từ tệp .zip…"), QStringLiteral("Tệp mô hình…"),
         QStringLiteral("Huỷ")});
    if (pick == 0 || pick == 1) {
      source =
          pick == 0 ? services.prompts.pick_folder(parent, QStringLiteral("Chọn thư mục tài nguyên"), QDir::homePath())
                    : services.prompts.open_file(parent, QStringLiteral("Chọn tệp tài nguyên .zip"), QDir::homePath(),
                                                 QStringLiteral("Tệp nén (*.zip)"));
      if (!source.isEmpty()) break;  // else the picker was cancelled: back to the choice
    } else if (pick == 2) {
      files = services.prompts.open_files(parent, QStringLiteral("Chọn tệp mô hình"), QDir::homePath(),
                                          QStringLiteral("Tệp mô hình (*.onnx *.npz)"));
      if (!files.isEmpty()) break;
    } else {
      return false;
    }
  }

  QProgressDialog dlg(QStringLiteral("Đang cài tài nguyên…"), QStringLiteral("Huỷ"), 0, 100, parent);
  dlg.setWindowTitle(title);  // the system adds the application's name
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setMinimumWidth(460);
  // Shown after half a second instead of Qt's default four, so a quick install does not flash a
  // dialog.
  dlg.setMinimumDuration(500);
  dlg.setAutoClose(false);
  dlg.setAutoReset(false);
  dlg.setValue(0);
  if (services.watch) services.watch(dlg);
  const updater::Confirm confirm = asker(&dlg, services.prompts, title);
  DownloadThread::Job job;
  // The loop was left with either a source or files, so empty files mean a folder or .zip was
  // picked.
  if (files.isEmpty())
    job = [install = services.install, source, confirm](const updater::Progress& p, const updater::Status& s,
                                                        const updater::Cancelled& c) {
      return install(source, p, s, c, confirm);
    };
  else
    job = [install = services.install_models, files, confirm](const updater::Progress& p, const updater::Status& s,
                                                              const updater::Cancelled& c) {
      return install(files, p, s, c, confirm);
    };
  const State state = run_job(dlg, std::move(job), QStringLiteral("Đang cài tài nguyên… "));
  dlg.hide();  // shown for the replace question; the answer box stands alone
  // On success err is not an error but the job's closing message, with a standard sentence when it
  // is empty.
  if (state.ok) {
    services.prompts.information(parent, title,
                                 state.err.isEmpty() ? QStringLiteral("Đã cài xong tài nguyên.") : state.err);
    return true;
  }
  if (!state.err.isEmpty()) refuse(services, parent, title, state);
  return false;
}

// The other members take their defaults from the declaration; watch stays empty, so callers test
// it before use.
FetchServices::FetchServices()
    : refused([](QWidget* parent, const QString& title, const QString& text, const QString& detail) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        // Keeps Qt from reading angle brackets in the message as markup.
        box.setTextFormat(Qt::PlainText);
        ui::common::set_detail(box, detail);
        ui::common::fit_title(&box);
        box.exec();
      }) {}

}  // namespace assetfetch
