#pragma once
// The first-run resource dialog: at start-up, when the resources are not
// installed, the updater runs on a thread of its own behind a modal progress
// dialog with a cancel button. Nothing can be downloaded here, so its answer
// is offered with the choice to install from a folder or a .zip file.
// The same install, with model files chosen one by one as a third source, is
// open at any time from the tools menu (install_resources_ui).
#include "common/prompts.h"
#include "updater/updater.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

class QProgressDialog;
class QWidget;

namespace assetfetch {

// One updater run off the GUI thread. prog, msg and done are emitted on the
// thread; done exactly once, last, also when the job throws.
class DownloadThread : public QThread {
  Q_OBJECT
 public:
  using Job = std::function<updater::Verdict(const updater::Progress&, const updater::Status&,
                                             const updater::Cancelled&)>;
  // Runs updater::ensure_resources.
  DownloadThread();
  explicit DownloadThread(Job job);

  std::atomic<bool> _cancel{false};
  // The library's words behind the job's refusal (Verdict::detail), for the
  // box's details; read once the thread has finished.
  QString detail;
  // The user kept the installed entries (Verdict::declined); read likewise.
  bool declined = false;

 public slots:
  void cancel() { _cancel = true; }

 signals:
  void prog(qint64 done, qint64 total);
  void msg(const QString& text);
  void done(bool ok, const QString& err);

 protected:
  void run() override;

 private:
  Job job_;
};

// What the dialog calls (tests replace them).
struct FetchServices {
  DownloadThread::Job ensure = updater::ensure_resources;
  std::function<updater::Verdict(const QString& source, const updater::Progress&, const updater::Status&,
                                 const updater::Cancelled&, const updater::Confirm&)>
      install = updater::install_from;
  std::function<updater::Verdict(const QStringList& files, const updater::Progress&, const updater::Status&,
                                 const updater::Cancelled&, const updater::Confirm&)>
      install_models = updater::install_models;
  ui::common::Prompts prompts;
  // The refusal box when the updater gave details (a critical box with
  // "Chi tiết: …" in its details); without details prompts.critical shows it.
  std::function<void(QWidget* parent, const QString& title, const QString& text, const QString& detail)> refused;
  // Called with the dialog once it is set up and before each run (tests).
  std::function<void(QProgressDialog&)> watch;

  FetchServices();
};

// True when the resources are ready, false when not (failure, cancel, "Để
// sau"). `parent` parents the dialog and the boxes.
bool ensure_resources_ui(QWidget* parent = nullptr);
bool ensure_resources_ui(QWidget* parent, const FetchServices& services);

// "Cài tài nguyên / mô hình…": says which model files the program uses (by
// role and exact name) and where resources go, asks for a pack folder, a
// .zip pack or model files (.onnx, .npz), installs it into RES_DL behind a
// modal progress dialog with "Huỷ" (asking before an installed file is
// replaced), and says what was installed (or why not). True when something
// was installed; false on failure, refusal, cancel or no choice.
bool install_resources_ui(QWidget* parent);
bool install_resources_ui(QWidget* parent, const FetchServices& services);
inline constexpr const char* INSTALL_TITLE = "Cài tài nguyên / mô hình";
// The text the install dialog opens with.
QString install_intro();
// The question asked before installed entries are replaced.
QString replace_question(const QStringList& replaced);

// The dialog's value and label for a progress report; nothing for a total of 0.
struct Shown {
  int value;
  QString label;
};
// `lead` starts the label.
std::optional<Shown> progress_text(qint64 done, qint64 total,
                                   const QString& lead = QStringLiteral("Đang tải tài nguyên… "));

}  // namespace assetfetch
