#pragma once
// The main window: one tab per subsystem widget and a status bar fed by every
// tab's status(QString) signal. It owns the open project: its file (new, open,
// save), its undo history, the automatic save into a recovery file and the
// photos handed over by tabs.
//
// Tabs reach the album through get_project and push_history. A tab added with
// add_tab is wired by what its meta-object declares: status(QString) feeds the
// status bar, project_changed() marks the album modified, and after_history()
// (a slot or Q_INVOKABLE) is called after an undo, a redo and a replacement of
// photos; load_project(int) with 0, where declared, after another album was
// opened or made, else after_history().
#include "project/project.h"
#include "shell/history.h"
#include "shell/prompts.h"
#include "shell/settings.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <vector>

namespace pagewright {
class DesignTab;
}
namespace productbench {
class MockupTab;
}

class QAction;
class QTabWidget;
class QTimer;

namespace app {

// Automatic save interval while changes are unsaved.
inline constexpr int AUTOSAVE_MS = 2 * 60 * 1000;
// The window's client size at start on a large screen; a smaller screen gets
// what its free area leaves beside the window manager's frame.
inline constexpr QSize START_SIZE{1400, 900};
// Suffix of project files made by "Lưu thành…".
inline constexpr const char* PROJECT_SUFFIX = ".orvan";

// The recovery file in USER_DIR, written by the automatic save.
QString recovery_file();

// The album's name for the title and the questions: its name, else its file's
// name, else "Album mới".
QString album_title(const project::Project& p);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Without settings of its own, the window loads them.
  explicit MainWindow(QWidget* parent = nullptr);
  explicit MainWindow(Prompts prompts, QWidget* parent = nullptr);
  // On the settings that the start-up already loaded.
  MainWindow(Settings settings, Prompts prompts, QWidget* parent = nullptr);

  // Sizes and places the window for its screen: START_SIZE or less, the
  // frame inside the screen's free area.
  void fit_to_screen();

  // Adds a tab and wires it as described above.
  void add_tab(QWidget* tab, const QString& title);
  // Creates the album tab on this window's project and history, adds it as
  // "Thiết kế album" and keeps it in `design`.
  pagewright::DesignTab* add_design_tab();

  // The live project; tabs ask anew at every use.
  project::Project& get_project() { return project; }
  // The album tray's photos in tray order.
  QStringList get_tray_paths() const { return project.photos; }
  QString album_title() const { return app::album_title(project); }
  // The spread open in the design tab, or nullptr (no design tab, no spread).
  project::Spread* get_current_spread() const;
  // The first photo selected in the design tab's tray, or "".
  QString get_selected_photo() const;

  // The album tab, once added.
  QPointer<pagewright::DesignTab> design;
  // The mockup tab, once added (the library tab selects scenes in it).
  QPointer<productbench::MockupTab> mockup;
  bool modified() const { return isWindowModified(); }

  QTabWidget* tabs = nullptr;
  // The open project; a new empty one at start-up.
  project::Project project;
  History history;
  Prompts prompts;
  // The settings loaded at start-up: the live dictionary the dialogs read
  // and commit_settings changes.
  Settings settings;
  QTimer* autosave_timer = nullptr;  // AUTOSAVE_MS, started with the window
  QString recovery_path;             // recovery_file() when the window was made

  QAction* act_new = nullptr;
  QAction* act_open = nullptr;
  QAction* act_save = nullptr;
  QAction* act_save_as = nullptr;
  QAction* act_quit = nullptr;
  QAction* act_undo = nullptr;
  QAction* act_redo = nullptr;
  QAction* act_logo = nullptr;
  QAction* act_copy_codes = nullptr;
  QAction* act_studio = nullptr;
  QAction* act_install = nullptr;
  QAction* act_help = nullptr;
  QAction* act_settings = nullptr;

 public slots:
  void show_status(const QString& text);
  // Appends photos to the project's tray in order, skipping those it already
  // holds, and reports the counts in the status bar. Takes no snapshot; the
  // album tab reloads when something was added.
  void add_to_tray(const QStringList& paths);
  // One undo step: the project as it is now, before a change.
  void push_history();
  void undo();
  void redo();
  // A change was made in place (also one that takes no snapshot).
  void mark_modified();
  // Old path -> new path in the tray and in every cell, with one snapshot;
  // nothing when no path of the album is a key.
  void replace_photos(const QMap<QString, QString>& map);

  // "Album mới" and "Mở album…": ask about unsaved changes first.
  void new_project();
  void open_project();
  // Opens a file as the album; a failure leaves the open album as it was and
  // shows why. No question about unsaved changes.
  bool open_file(const QString& file);
  // "Lưu" (to the album's file, or as "Lưu thành…" when it has none),
  // "Lưu thành…", and the save to a given file. True once written.
  bool save();
  bool save_as();
  bool save_to(const QString& file);
  // The timer's work: writes the recovery file when there are changes since
  // the last write. Failures go to the status bar.
  void autosave();
  // At start-up: a recovery file means the last run ended without a clean
  // exit; offers to reopen it. True when the album was recovered.
  bool offer_recovery();

  // "Công cụ": batch logo stamping on the tray's photos, copying photos by
  // customer codes, the studio's details (saved through commit_settings; a
  // failed save says why and reopens the dialog with what was typed), the
  // install of resource packs and model files, and the quick guide (F1).
  void open_logo_tool();
  void open_copy_tool();
  void open_studio();
  // After an install every tab with a reload() or resources_changed() slot
  // or invokable is called, so what it shows of the resources is fresh.
  void install_resources();
  void open_help();
  // "⚙ Cài đặt…" (Ctrl+,): the settings dialog on the live settings, saved
  // through commit_settings.
  void open_settings();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menus();
  // Unsaved changes: save, discard or cancel. True when the caller may go on.
  bool confirm_discard();
  // Makes `p` the open album with no history and no unsaved change.
  void set_project(project::Project p);
  void restore(const std::string& state);
  void reload_tabs(bool fresh);
  // After the settings were saved: every tab with a reload() slot reloads.
  void settings_saved();
  // After a settings dialog: when the studio name changed from `before`, the
  // album's template texts follow it (one undo step in the design tab).
  void follow_studio_name(const QString& before);
  // Calls `method` (a signature without arguments) on every tab declaring it.
  void call_tabs(const char* method);
  void set_modified(bool on);
  void refresh();
  void remove_recovery();
  QString start_folder() const;

  // A tab switch clears the line that another tab put in the status bar.
  void tab_switched(int index);

  std::vector<QPointer<QWidget>> history_tabs_;
  // The tab whose line the status bar shows; null for the window's own lines.
  QPointer<QWidget> status_tab_;
  bool unsaved_since_autosave_ = false;
};

}  // namespace app
