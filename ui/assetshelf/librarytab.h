#pragma once
// The resource library tab: templates, text art, date and signature blocks
// and mockup scenes in one catalogue, browsed by a category tree, searched,
// filtered by photo count and shown as a thumbnail grid; the user's groups
// and trash live in a LibStore.
//
// Building the tab reads only the small state file. The catalogue is
// collected at every show (and when the shell replaced the project or saved
// the settings, once the tab is shown again); an unchanged catalogue leaves
// the tree, the grid, the search and the filter alone.
#include "assetshelf/entry.h"
#include "assetshelf/libstore.h"
#include "common/prompts.h"
#include "project/project.h"
#include "templates/store.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class QPushButton;
class QTabWidget;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace pagewright {
class DesignTab;
}

namespace assetshelf {

// Cell size label -> cell width in pixels, in button order.
const std::vector<std::pair<QString, int>>& SIZES();

// The outside calls the catalogue is collected from (tests replace them).
struct LibraryServices {
  std::function<std::vector<templates::Entry>()> index = [] { return templates::index(); };
  std::function<QString(const QString&)> thumb_path = [](const QString& id) { return templates::thumb_path(id); };
  std::function<QString(double, double)> fit = [](double tpl, double prj) {
    return templates::fit_score(tpl, prj).first;
  };
  std::function<std::vector<std::pair<QString, QString>>()> genres = [] { return templates::GENRES(); };
  std::function<QStringList()> time_styles;
  std::function<QStringList()> sign_styles;
  std::function<std::vector<mockup::Scene>()> list_scenes = [] { return mockup::list_scenes(); };
  // kind, style, key, ink, accent -> PNG path; throws on failure.
  std::function<QString(const QString&, const QString&, const QString&, const QString&, const QString&)> save_png;

  // Where applied entries go. Members left empty are taken from the design
  // tab given to the tab (and the main window holding it) when it is built.
  std::function<void(const templates::Entry&, bool new_spread)> apply_template_entry;
  // Places a PNG on the open spread; false when the design tab refused (no
  // spread open; it said so itself).
  std::function<bool(const QString& path, double width)> add_block_png;
  std::function<QString()> ink;  // the blocks panel's colours, "#rrggbb"
  std::function<QString()> acc;
  // The main window's tab widget, or nullptr.
  std::function<QTabWidget*()> tabs;
  // The mockup tab and its scene selection; no mockup tab when empty or null.
  std::function<QWidget*()> mockup;
  std::function<void(QWidget* mockup, const mockup::Scene&)> select_scene;

  ui::common::Prompts prompts;
  // Shows the context menu at a global position, modally.
  std::function<void(QMenu& menu, const QPoint& at)> run_menu;
  LibraryServices();
};

class LibraryTab : public QWidget {
  Q_OBJECT
 public:
  using GetProject = std::function<project::Project&()>;
  using GetStudio = std::function<QString()>;

  LibraryTab(pagewright::DesignTab* design, GetProject get_project, GetStudio get_studio,
             QWidget* parent = nullptr);
  LibraryTab(pagewright::DesignTab* design, GetProject get_project, GetStudio get_studio,
             LibraryServices services, QWidget* parent = nullptr);

  pagewright::DesignTab* design;
  GetProject get_project;
  GetStudio get_studio;
  LibraryServices services;
  LibStore store;
  std::vector<LibEntry> entries;
  // Thumbnail path -> the grid items waiting for it.
  QHash<QString, QList<QListWidgetItem*>> _pending;

  QTreeWidget* tree = nullptr;
  QLineEdit* q = nullptr;
  QComboBox* n = nullptr;
  QButtonGroup* size_g = nullptr;
  QButtonGroup* bg_g = nullptr;
  QLabel* crumb = nullptr;
  QLabel* sel_lbl = nullptr;
  QListWidget* grid = nullptr;
  QLabel* preview = nullptr;
  QLabel* title = nullptr;
  QLabel* info = nullptr;
  QPushButton* b_apply = nullptr;
  QPushButton* b_new = nullptr;
  QPushButton* b_fav = nullptr;
  // Buttons whose handlers belong to the group and trash concern.
  QPushButton* b_trash = nullptr;      // "🗑 Thùng rác"
  QPushButton* b_add_group = nullptr;  // "Thêm vào nhóm…"
  QPushButton* b_rm_group = nullptr;   // "Bỏ khỏi nhóm"
  QPushButton* b_hide = nullptr;       // "Ẩn vào thùng rác"
  bool _loaded = false;

  // Collects the catalogue; a collection that fails keeps the previous list
  // and throws.
  void _collect();
  // Clears and builds the category tree from entries, groups and trash;
  // "Bố cục" expanded and current (without refreshing the grid).
  void _build_tree();
  // Rebuilds the tree keeping the current category by its label path, then
  // refreshes the grid.
  void _rebuild_keep();

  int _px() const;
  std::pair<int, int> _isz() const;
  void _resize_icons();
  // The picture that stands for an entry, or nothing.
  std::optional<QString> _thumb_of(const LibEntry& e) const;
  void _apply_bg();
  // The entry of the grid's current item.
  std::optional<LibEntry> _cur() const;

  // --- details, applying, groups, favourites and trash ---
  // The ids of the selected items, in the grid's order.
  QStringList _selected_ids() const;
  void _add_to_group();
  void _remove_from_group();
  void _toggle_fav();
  void _to_trash();
  void _open_trash();
  void _menu(const QPoint& pos);

 public slots:
  // Collects the catalogue while the tab is shown (a hidden tab waits for its
  // next show). Nothing changes when the catalogue is the same; otherwise the
  // tree is rebuilt in place and the grid refreshed. A failure goes to status.
  void reload();
  // The shell calls this after replacing the project.
  void after_history() { reload(); }
  // Rebuilds the grid for the current category, search and photo count.
  void refresh();
  void _thumb_ready(const QString& path, const QPixmap& pixmap);
  // Fills the detail area for the current entry.
  void _show_detail();
  // Hands the current entry to the design tab or the mockup tab.
  void _apply(bool new_spread = false);

 signals:
  void status(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  std::vector<LibEntry> gather() const;
  void refresh_grid();
  QSize cell_size() const;
  void report(const QString& text);
  void connect_actions();
  void take_design_defaults();
  // Saves the store; a failure is shown in a box and gives false.
  bool save_store();
  void apply_entry(const LibEntry& e, bool new_spread);
  // Runs fn; a failure is shown in a box titled "Thư viện".
  void guard(const std::function<void()>& fn);
};

}  // namespace assetshelf
