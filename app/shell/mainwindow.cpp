/*
 * Holds the open album and leads changes through a few shared steps. A tab calls push_history
 * before it edits; undo and redo swap the live project for a stored text in restore, and
 * reload_tabs then tells the tabs to read it again. mark_modified sets the window's modified flag,
 * used by the title and the question about unsaved changes, and a second flag for the automatic
 * save. refresh derives the title and the undo actions from that state.
 */
#include "shell/mainwindow.h"

#include "common/fit.h"
#include "common/photos.h"
#include "pagewright/designtab.h"
#include "support/appinfo.h"
#include "support/paths.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QMetaObject>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace app {

QString recovery_file() { return QDir(paths::USER_DIR()).filePath(QStringLiteral("du_an_khoi_phuc.json")); }

MainWindow::MainWindow(QWidget* parent) : MainWindow(Prompts(), parent) {}

MainWindow::MainWindow(Prompts prompts_, QWidget* parent) : MainWindow(load_settings(), std::move(prompts_), parent) {}

// build_menus must come before refresh, which uses the undo and redo actions it makes. The tabs
// arrive later through add_tab, so this first sizing knows nothing of them.
MainWindow::MainWindow(Settings settings_, Prompts prompts_, QWidget* parent)
    : QMainWindow(parent), prompts(std::move(prompts_)), settings(std::move(settings_)), recovery_path(recovery_file()) {
  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  tabs->setDocumentMode(true);
  setCentralWidget(tabs);
  connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::tab_switched);
  build_menus();
  statusBar()->showMessage(QStringLiteral("Sẵn sàng"));
  autosave_timer = new QTimer(this);
  autosave_timer->setInterval(AUTOSAVE_MS);
  connect(autosave_timer, &QTimer::timeout, this, &MainWindow::autosave);
  autosave_timer->start();
  refresh();
  fit_to_screen();
}

void MainWindow::fit_to_screen() { ui::common::fit_window(this, START_SIZE); }

void MainWindow::build_menus() {
  auto action = [this](QMenu* menu, const QString& text, const QList<QKeySequence>& keys, auto slot) {
    QAction* a = menu->addAction(text);
    a->setShortcuts(keys);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("Tệp"));
  act_new = action(file, QStringLiteral("Album mới"), {QKeySequence(QStringLiteral("Ctrl+N"))},
                   &MainWindow::new_project);
  act_open = action(file, QStringLiteral("Mở album…"), {QKeySequence(QStringLiteral("Ctrl+O"))},
                    &MainWindow::open_project);
  file->addSeparator();
  act_save = action(file, QStringLiteral("Lưu"), {QKeySequence(QStringLiteral("Ctrl+S"))}, [this] { save(); });
  act_save_as = action(file, QStringLiteral("Lưu thành…"), {QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
                       [this] { save_as(); });
  file->addSeparator();
  act_settings = action(file, QStringLiteral("⚙ Cài đặt…"), {QKeySequence(QStringLiteral("Ctrl+,"))},
                        &MainWindow::open_settings);
  file->addSeparator();
  act_quit = action(file, QStringLiteral("Thoát"), {QKeySequence(QStringLiteral("Ctrl+Q"))}, &QWidget::close);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("Sửa"));
  act_undo = action(edit, QStringLiteral("Hoàn tác"), {QKeySequence(QStringLiteral("Ctrl+Z"))}, &MainWindow::undo);
  act_redo = action(edit, QStringLiteral("Làm lại"),
                    {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
                    &MainWindow::redo);

  QMenu* tools = menuBar()->addMenu(QStringLiteral("Công cụ"));
  act_logo = action(tools, QStringLiteral("Đóng logo hàng loạt…"), {}, &MainWindow::open_logo_tool);
  act_copy_codes = action(tools, QStringLiteral("Chép ảnh theo mã…"), {}, &MainWindow::open_copy_tool);
  act_studio = action(tools, QStringLiteral("Thông tin studio…"), {}, &MainWindow::open_studio);
  act_install = action(tools, QStringLiteral("Cài tài nguyên / mô hình…"), {}, &MainWindow::install_resources);
  tools->addSeparator();
  act_help = action(tools, QStringLiteral("Hướng dẫn nhanh"), {QKeySequence(Qt::Key_F1)}, &MainWindow::open_help);
}

void MainWindow::add_tab(QWidget* tab, const QString& title) {
  tabs->addTab(tab, title);
  // The tab is known only as a QWidget here, so its signals are joined by name. Each is looked up
  // first because connecting one that is not declared fails with a warning at run time.
  const QMetaObject* mo = tab->metaObject();
  if (mo->indexOfSignal("status(QString)") >= 0)
    connect(tab, SIGNAL(status(QString)), this, SLOT(show_status(QString)));
  if (mo->indexOfSignal("project_changed()") >= 0)
    connect(tab, SIGNAL(project_changed()), this, SLOT(mark_modified()));
  if (mo->indexOfMethod("after_history()") >= 0) history_tabs_.emplace_back(tab);
}

pagewright::DesignTab* MainWindow::add_design_tab() {
  auto* tab = new pagewright::DesignTab([this]() -> project::Project& { return get_project(); },
                                        [this] { push_history(); });
  design = tab;
  add_tab(tab, QStringLiteral("Thiết kế album"));
  return tab;
}

void MainWindow::show_status(const QString& text) {
  // A tab's line is about that tab: remembered, so that leaving it clears it.
  QWidget* from = qobject_cast<QWidget*>(sender());
  // sender() is null on a direct call and may be a timer or the window itself. Any sender that is
  // not a page of `tabs` leaves null here, and tab_switched then lets the line stand.
  status_tab_ = from && tabs->indexOf(from) >= 0 ? from : nullptr;
  statusBar()->showMessage(text, 8000);
}

void MainWindow::tab_switched(int index) {
  // The tab shown may already have put up its own line while it was shown.
  if (!status_tab_ || status_tab_ == tabs->widget(index)) return;
  statusBar()->clearMessage();
  status_tab_ = nullptr;
}

void MainWindow::add_to_tray(const QStringList& paths) {
  QSet<QString> held(project.photos.cbegin(), project.photos.cend());
  int added = 0;
  for (const QString& p : paths) {
    if (held.contains(p)) continue;
    // Inserted at once, so a path repeated in `paths` is added a single time and its repeats count
    // as already held: with b in the tray, [a, a, b] adds 1 and reports 2.
    held.insert(p);
    project.photos.append(p);
    ++added;
  }
  if (added > 0) {
    mark_modified();
    // The album tab shows the new photos in its tray, at the open spread.
    if (design) design->load_project();
  }
  const int already = static_cast<int>(paths.size()) - added;
  QString text = QStringLiteral("Đã thêm %1 ảnh vào khay album").arg(added);
  text += already > 0 ? QStringLiteral(" (%1 ảnh đã có sẵn).").arg(already) : QStringLiteral(".");
  // The sender usually reports its own line right after the signal; this one follows it.
  QTimer::singleShot(0, this, [this, text] { show_status(text); });
}

project::Spread* MainWindow::get_current_spread() const {
  return design ? design->canvas->spread() : nullptr;
}

QString MainWindow::get_selected_photo() const {
  return design ? design->tray->selected().value(0) : QString();
}

// ---------------------------------------------------------------- history

void MainWindow::push_history() {
  // Pushed first, so that the refresh inside mark_modified already finds the new step and enables
  // undo.
  history.push(snapshot(project));
  mark_modified();
}

void MainWindow::undo() {
  // The current state is handed over for the redo side; with no step to take, it is dropped and
  // the album stays untouched.
  if (auto state = history.undo(snapshot(project))) restore(*state);
}

void MainWindow::redo() {
  if (auto state = history.redo(snapshot(project))) restore(*state);
}

void MainWindow::restore(const std::string& state) {
  project::Project p = from_snapshot(state);
  // Must run while `project` is still the live album: after the move, the tray, path, names and
  // resolution to keep would be gone.
  carry_over(project, p);
  project = std::move(p);
  mark_modified();
  reload_tabs(false);
}

// Tells the tabs in history_tabs_ that the project was replaced or edited. The calls are direct,
// so each tab has finished when this returns; a tab destroyed earlier reads as null and is
// skipped.
void MainWindow::reload_tabs(bool fresh) {
  for (const QPointer<QWidget>& tab : history_tabs_) {
    if (!tab) continue;
    if (fresh && tab->metaObject()->indexOfMethod("load_project(int)") >= 0)
      QMetaObject::invokeMethod(tab, "load_project", Qt::DirectConnection, Q_ARG(int, 0));
    else
      QMetaObject::invokeMethod(tab, "after_history", Qt::DirectConnection);
  }
}

void MainWindow::replace_photos(const QMap<QString, QString>& map) {
  // An empty cell has an empty path, which must not match even if the map holds an empty key.
  auto hit = [&map](const QString& p) { return !p.isEmpty() && map.contains(p); };
  bool any = std::any_of(project.photos.cbegin(), project.photos.cend(), hit);
  for (const project::Spread& s : project.spreads)
    for (const project::Cell& c : s.cells) any = any || hit(c.photo);
  // Leaving here also keeps the redo steps, which a push would clear.
  if (!any) return;
  push_history();
  // Two old photos may map to one file: the tray keeps it once, in the first place.
  QStringList tray;
  QSet<QString> held;
  // With a and b both mapped to x, the tray [a, b, c] becomes [x, c].
  for (const QString& p : project.photos) {
    const QString now = map.value(p, p);
    if (held.contains(now)) continue;
    held.insert(now);
    tray << now;
  }
  project.photos = tray;
  // Each path is looked up once, so with a→b and b→c a cell showing a ends at b, not c. An undo
  // brings the old paths back into the cells, while carry_over keeps the new tray.
  for (project::Spread& s : project.spreads)
    for (project::Cell& c : s.cells)
      if (hit(c.photo)) c.photo = map.value(c.photo);
  reload_tabs(false);
}

// ---------------------------------------------------------------- state shown

void MainWindow::mark_modified() {
  // Kept apart from the window's modified flag: autosave clears this one after writing, while the
  // album still counts as unsaved.
  unsaved_since_autosave_ = true;
  set_modified(true);
}

void MainWindow::set_modified(bool on) {
  setWindowModified(on);
  refresh();
}

QString album_title(const project::Project& p) {
  if (!p.name.trimmed().isEmpty()) return p.name.trimmed();
  // Just the last suffix is dropped: “lan.v2.orvan” gives “lan.v2”.
  if (!p.path.isEmpty()) return QFileInfo(p.path).completeBaseName();
  return QStringLiteral("Album mới");
}

// Qt shows “[*]” as an asterisk while the window is modified and as nothing otherwise. Both values
// go in with one arg call, so a “%2” inside an album name stays as typed.
void MainWindow::refresh() {
  // Ends with the display name, so the platform does not add it a second time.
  setWindowTitle(QStringLiteral("%1[*] – %2").arg(album_title(), APP_NAME));
  act_undo->setEnabled(history.can_undo());
  act_redo->setEnabled(history.can_redo());
}

}  // namespace app
