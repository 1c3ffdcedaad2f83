// The album's files: new, open and save, the automatic save into the recovery
// file and the recovery offer, and the question before unsaved changes go.
#include "shell/mainwindow.h"

#include "support/appinfo.h"
#include "support/jsonio.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

namespace app {
namespace {

QString file_filter() {
  return QStringLiteral("Album Orvan (*%1 *.json);;Tất cả tệp (*)").arg(PROJECT_SUFFIX);
}

QString shown(const QString& file) { return QDir::toNativeSeparators(file); }

// A file name made of the album's title: characters that file systems refuse
// become "_".
QString file_name_for(const QString& title) {
  // For example, “A/B: 1” becomes “A_B_ 1.orvan”; characters below 0x20, such as a tab, are
  // replaced too.
  QString name = title;
  for (QChar& ch : name)
    if (QStringLiteral("/\\:*?\"<>|").contains(ch) || ch.unicode() < 0x20) ch = u'_';
  return name + PROJECT_SUFFIX;
}

}  // namespace

QString MainWindow::start_folder() const {
  if (!project.path.isEmpty()) return QFileInfo(project.path).absolutePath();
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder may be unknown or not exist; the home folder stands in then.
  return !docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

bool MainWindow::confirm_discard() {
  if (!modified()) return true;
  const QString who = project.name.trimmed().isEmpty() && project.path.isEmpty()
                          ? QStringLiteral("Album mới")
                          : QStringLiteral("Album “%1”").arg(album_title());
  const QString text = QStringLiteral("%1 có thay đổi chưa lưu. Lưu lại trước khi tiếp tục?").arg(who);
  switch (prompts.unsaved(this, QString::fromUtf8(APP_NAME), text)) {
    // A save that fails or whose file dialog is cancelled returns false, so the caller stops and
    // the changes stay in the window.
    case Unsaved::Save: return save();
    case Unsaved::Discard: return true;
    case Unsaved::Cancel: break;
  }
  return false;
}

// The order matters: the history is emptied before set_modified, whose refresh then disables undo
// and redo, and the tabs are told last, when the new album and its flags are in place.
void MainWindow::set_project(project::Project p) {
  project = std::move(p);
  history.clear();
  unsaved_since_autosave_ = false;
  set_modified(false);
  reload_tabs(true);
}

void MainWindow::new_project() {
  if (!confirm_discard()) return;
  // The changes were saved or given up by now, so their automatic copy must not be offered at the
  // next start.
  remove_recovery();
  set_project(project::Project());
  show_status(QStringLiteral("Đã tạo album mới."));
}

void MainWindow::open_project() {
  if (!confirm_discard()) return;
  const QString file = prompts.open_file(this, QStringLiteral("Mở album"), start_folder(), file_filter());
  if (!file.isEmpty()) open_file(file);
}

bool MainWindow::open_file(const QString& file) {
  // Loaded into a local project: when load throws, the open album, its history and its recovery
  // file are still untouched.
  project::Project p;
  try {
    p = project::Project::load(file);
  } catch (const std::exception& e) {
    prompts.warning(this, QStringLiteral("Không mở được album"), reasons::text_of(e));
    return false;
  }
  remove_recovery();
  set_project(std::move(p));
  show_status(QStringLiteral("Đã mở album “%1”.").arg(shown(project.path)));
  return true;
}

bool MainWindow::save() { return project.path.isEmpty() ? save_as() : save_to(project.path); }

bool MainWindow::save_as() {
  // An album with a file suggests that file's own name, even if the album's title is different.
  const QString suggested = QDir(start_folder()).filePath(
      project.path.isEmpty() ? file_name_for(album_title()) : QFileInfo(project.path).fileName());
  QString file = prompts.save_file(this, QStringLiteral("Lưu album"), suggested, file_filter());
  if (file.isEmpty()) return false;
  // “lan” becomes “lan.orvan”, while “lan.json” keeps its suffix.
  if (QFileInfo(file).suffix().isEmpty()) file += PROJECT_SUFFIX;
  return save_to(file);
}

bool MainWindow::save_to(const QString& file) {
  try {
    project.save(file);
  } catch (const std::exception& e) {
    prompts.warning(this, QStringLiteral("Lỗi lưu album"), reasons::text_of(e));
    return false;
  }
  // Reached once the file is written; removing the recovery file earlier could lose the last copy
  // if the save failed.
  remove_recovery();
  unsaved_since_autosave_ = false;
  set_modified(false);
  show_status(QStringLiteral("Đã lưu album vào “%1”.").arg(shown(project.path)));
  return true;
}

// ---------------------------------------------------------------- recovery

void MainWindow::remove_recovery() { QFile::remove(recovery_path); }

void MainWindow::autosave() {
  // One change followed by several timer ticks writes one file: the second flag is down until
  // mark_modified raises it again, though the album still counts as modified.
  if (!modified() || !unsaved_since_autosave_) return;
  try {
    jsonio::Json d = jsonio::Json::object();
    d["format"] = project::PROJECT_FORMAT;
    // Stored beside the project because its dictionary form has no path; offer_recovery puts it
    // back.
    d["path"] = project.path.toStdString();
    d["project"] = project.to_dict();
    jsonio::write_line(recovery_path, d);
    // Cleared after the write, so a failed write is tried again at the next tick.
    unsaved_since_autosave_ = false;
    // A quiet save never covers a message the user has not had time to read.
    if (statusBar()->currentMessage().isEmpty())
      show_status(QStringLiteral("Đã tự lưu bản khôi phục lúc %1.")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"))));
  } catch (const std::exception& e) {
    show_status(QStringLiteral("Không tự lưu được bản khôi phục: %1").arg(reasons::text_of(e)));
  }
}

bool MainWindow::offer_recovery() {
  const QFileInfo info(recovery_path);
  if (!info.isFile()) return false;
  const auto j = jsonio::read_file(recovery_path);
  // A format number out of range is damage, not an old format.
  const bool usable = j && j->is_object() && j->contains("project") && (*j)["project"].is_object() &&
                      !((*j).contains("format") && (*j)["format"].is_number() && !jsonio::to_int((*j)["format"]));
  // A file without a format counts as 0 and so passes as an old one.
  const long long format = usable ? jsonio::get_int(*j, "format", 0) : 0;
  if (usable && format > project::PROJECT_FORMAT) {
    // Left in place for the newer version that wrote it.
    prompts.warning(this, QString::fromUtf8(APP_NAME),
                    QStringLiteral("Bản tự lưu của lần trước được ghi bằng một phiên bản %1 mới hơn nên không "
                                   "khôi phục được ở đây. Hãy mở bằng phiên bản mới hơn.")
                        .arg(QString::fromUtf8(APP_NAME)));
    return false;
  }
  if (!usable) {
    prompts.warning(this, QString::fromUtf8(APP_NAME),
                    QStringLiteral("Bản tự lưu của lần trước bị hỏng nên không khôi phục được."));
    // Removed so that the same warning does not return at the next start.
    remove_recovery();
    return false;
  }
  project::Project p = project::Project::from_dict((*j)["project"]);
  p.path = jsonio::get_str(*j, "path");
  const QString name = app::album_title(p);
  const QString when = info.lastModified().toString(QStringLiteral("HH:mm 'ngày' dd/MM/yyyy"));
  const QString text = QStringLiteral(
                           "Lần trước %1 đã đóng bất thường. Có bản tự lưu của album “%2” lúc %3.\n\n"
                           "Khôi phục album này?")
                           .arg(QString::fromUtf8(APP_NAME), name, when);
  if (!prompts.recover(this, QString::fromUtf8(APP_NAME), text)) {
    // A refusal is final: the file goes, and the next start does not ask again.
    remove_recovery();
    return false;
  }
  // The recovery file stays until the album is saved or the program ends cleanly.
  set_project(std::move(p));
  // set_project marks the album unchanged, but what was recovered is not in the album's own file
  // yet, so it is set modified again. The automatic save's flag stays down because the recovery
  // file already holds this state.
  unsaved_since_autosave_ = false;
  set_modified(true);
  show_status(QStringLiteral("Đã khôi phục album từ bản tự lưu. Hãy lưu lại album."));
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!confirm_discard()) {
    event->ignore();
    return;
  }
  // The timer stops first so that no later tick can write a new recovery file, which the next
  // start would take for a crash.
  autosave_timer->stop();
  remove_recovery();
  event->accept();
}

}  // namespace app
