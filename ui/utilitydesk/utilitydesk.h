#pragma once
// The tools dialogs: the quick guide, the studio's details, batch logo
// stamping and copying photos by customer codes, with the job runner and the
// result report that batch dialogs share.
#include "common/prompts.h"
#include "common/worker.h"
#include "support/jsonio.h"

#include <QDialog>
#include <QFileInfo>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>

namespace tools {
struct BatchResult;
}

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace utilitydesk {

// Every box and picker of these dialogs goes through the application's seam.
using ui::common::Prompts;

// A dialog that runs batch jobs: it keeps its latest worker and its prompts.
class ToolDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ToolDialog(Prompts prompts, QWidget* parent = nullptr);

  Prompts prompts;
  // The worker of the latest run; empty once that worker has ended.
  QPointer<ui::common::Worker> _tool_worker;
};

// Called on the GUI thread with the widget the result belongs to (the
// dialog, or its parent window when the dialog is gone), the job's result
// and whether the user cancelled the run (the worker's cancel flag).
using DoneFn = std::function<void(QWidget* parent, const std::any& result, bool cancelled)>;

// Runs `fn` on a Worker behind a window-modal progress dialog labelled
// `title` with a "Huỷ" button, range 0..max(n, 1), shown only after 200 ms.
// Returns at once. The worker is no child of `parent`: it lives until its job
// has ended, even when a newer run replaces `_tool_worker` or the dialog is
// closed or deleted meanwhile, then deletes itself. `done` follows the job's
// end (after a cancel too); an exception in the job shows its text in a
// warning box titled APP_NAME instead.
void _run_with_progress(ToolDialog* parent, const QString& title, int n, ui::common::Job fn, DoneFn done);

// A run that ended before its last photo because the destination is full:
// why ("ổ đĩa đã đầy"), the photos handled by then and of how many.
struct Stopped {
  QString reason;  // empty: the run was not stopped
  int reached = 0;
  int total = 0;
};

// "Đã <what> <n> ảnh vào:\n<dest>", then the count and the first 8 error
// lines; offers "Mở thư mục" (opens `dest`) and "Đóng". A run the user
// cancelled before its end starts with "Đã HUỶ giữa chừng. "; one stopped by
// a full drive starts with a line saying where and why.
void _report(QWidget* parent, int n, const QStringList& errors, const QString& dest, const QString& what,
             const Prompts& prompts = {}, bool cancelled = false, const Stopped& stopped = {});
// _report of a batch tool's run over `total` photos: a cancel counts when it
// came before the last photo was handled.
void _report_batch(QWidget* parent, const tools::BatchResult& result, int total, const QString& dest,
                   const QString& what, const Prompts& prompts, bool cancelled);
// The report's text.
QString report_text(int n, const QStringList& errors, const QString& dest, const QString& what,
                    bool cancelled = false, const Stopped& stopped = {});

// The quick guide as rich text, ending with APP_NAME, one blank and the version.
const QString& HELP_HTML();

class HelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit HelpDialog(QWidget* parent = nullptr);
};

class StudioDialog : public QDialog {
  Q_OBJECT
 public:
  explicit StudioDialog(const jsonio::Json& settings, QWidget* parent = nullptr, Prompts prompts = {});

  // studio_name, studio_phone and studio_logo as typed, trimmed.
  jsonio::Json values() const;

  QLineEdit* name = nullptr;
  QLineEdit* phone = nullptr;
  QLineEdit* logo = nullptr;

 public slots:
  void _pick();

 private:
  Prompts prompts_;
};

// A file dialog filter "Ảnh (...)" listing each suffix in lower and upper case.
QString suffix_filter(const QStringList& suffixes);

// Whether `dest` is the folder of one of the photos: compared by device and
// inode, so symbolic links, ".." parts and other spellings of one folder
// match; a sub-folder does not.
bool is_photo_folder(const QString& dest, const QStringList& photos);

class LogoDialog : public ToolDialog {
  Q_OBJECT
 public:
  LogoDialog(const jsonio::Json& settings, const QStringList& tray_photos, QWidget* parent = nullptr,
             Prompts prompts = {});

  struct Args {
    QString pos;
    double size = 0.15;
    double opacity = 0.9;
  };
  Args _args() const;

  QStringList files;
  QStringList tray;
  QLabel* count = nullptr;
  QLineEdit* logo = nullptr;
  QComboBox* pos = nullptr;
  QSlider* size = nullptr;
  QSlider* opacity = nullptr;
  QLabel* prev = nullptr;

 public slots:
  void _set_files(const QStringList& paths);
  void _pick_files();
  void _pick_folder();
  void _pick_logo();
  void _preview();
  void run();

 private:
  QImage logo_image(const QString& path);

  // The decoded logo while its file's path, size and time stay the same.
  struct LogoMemo {
    QString path;
    qint64 bytes = -1;
    QDateTime modified;
    QImage image;
  } logo_memo_;
};

// Copies the photos a customer chose: the codes in a pasted message (or in
// screenshots of it, read by OCR), found among the shoot's files and copied
// into a target folder behind a progress dialog.
class CopyByCodeDialog : public ToolDialog {
  Q_OBJECT
 public:
  // The OCR seam: (text, error) for an image file, as ocr::read_text.
  using ReadText = std::function<std::pair<QString, QString>(const QString& path)>;

  explicit CopyByCodeDialog(QWidget* parent = nullptr, Prompts prompts = {}, ReadText read_text = {});

  QPlainTextEdit* msg = nullptr;
  QLabel* parsed = nullptr;
  QLineEdit* src = nullptr;
  QLineEdit* dst = nullptr;

 public slots:
  void _pick(QLineEdit* field);
  void _ocr();
  void _parse();
  void run();

 private:
  void find_and_copy();
  ReadText read_text_;
};

}  // namespace utilitydesk
