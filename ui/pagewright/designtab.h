#pragma once
// The album design tab: photo tray, toolbar, spread canvas, spread strip and
// the side pages around the shell's project. The tab never holds the
// project: `prj()` asks the shell at every use, so an undo, an open or a
// recovery may replace it between two operations.
//
// Edits follow one protocol: push_history once per gesture, the change made
// in place, then `_changed` (inside the open spread) or `load_project` at the
// spread to show and `project_changed` (the list of spreads). Building or
// refilling the tab takes no snapshot and emits nothing: controls get their
// start values before they are connected, and `_loading` guards refills.
//
// The tab composes its concerns: the side pages (side_pages.cpp), the
// strip (SpreadStrip), the spread list edits (spreads.h) and the text and
// block actions (texts.h); it keeps their operations under its own names.
#include "pagewright/canvas.h"
#include "pagewright/design_context.h"
#include "pagewright/design_export.h"
#include "pagewright/design_seams.h"
#include "pagewright/side_controls.h"
#include "layouts/layouts.h"
#include "project/project.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPixmap;
class QPushButton;
class QTabWidget;
class QTimer;

namespace ui::common {
class PhotoTray;
class Worker;
}

namespace pagewright {

class SpreadStrip;

// Everything outside the tab that tests replace.
struct DesignServices {
  Prompts prompts;
  TemplateCatalog catalog;
  Services canvas;
  PhotoWork work;
};

// What the template list shows: group, frame-count filter, "fit" ticked and
// the album's aspect in thousandths.
struct TemplateQuery {
  QString group;
  std::optional<int> count;
  bool fit = true;
  long long aspect_milli = 0;
  bool operator==(const TemplateQuery&) const = default;
};

class DesignTab : public QWidget, public SideControls {
  Q_OBJECT
 public:
  using GetProject = std::function<project::Project&()>;

  DesignTab(GetProject get_project, std::function<void()> push_history, QWidget* parent = nullptr);
  DesignTab(GetProject get_project, std::function<void()> push_history, DesignServices services,
            QWidget* parent = nullptr);
  ~DesignTab() override;

  GetProject get_project;
  std::function<void()> push_history;
  int layout_seed = 0;

  ui::common::PhotoTray* tray = nullptr;
  QCheckBox* guides = nullptr;  // "Đường gáy"
  SpreadCanvas* canvas = nullptr;
  QListWidget* strip = nullptr;
  QTabWidget* side = nullptr;
  // Installed fonts, name -> file, in catalogue order.
  std::vector<std::pair<QString, QString>> fonts;

  QTimer* _sugg_timer = nullptr;   // 250 ms: refresh_suggestions
  QTimer* _strip_timer = nullptr;  // 500 ms: refresh_strip_current
  QTimer* _tpl_timer = nullptr;    // 150 ms: refresh_templates
  bool _loading = false;

  Prompts prompts;

  // The shell's current project.
  project::Project& prj() const { return get_project(); }
  // The shared context handed to the collaborators.
  const DesignContext& context() const { return ctx_; }
  // The strip's icon renderer and cache.
  SpreadStrip& strip_icons() const { return *strip_icons_; }
  // A toolbar or page button that has no member name, by its handler's name
  // ("add_spread", "auto_album", "save_as_template" …); nullptr if none.
  QPushButton* button_for(const QString& handler) const;

  // --- project binding ---
  // Refills the tray, canvas, quotes, blocks panel, album controls, strip and
  // property controls from the project and shows spread idx (clamped);
  // nothing keeps the open spread. No snapshot, no project_changed.
  void load_project(std::optional<int> idx = std::nullopt);
  // The shell's call after it opened or recovered a project.
  Q_INVOKABLE void load_project(int idx);

  // --- strip and navigation ---
  void rebuild_strip();
  void refresh_strip_current();
  // Opens spread i (clamped); nothing on an album without spreads.
  // (`goto` is a C++ keyword.)
  void goto_(int i, bool from_strip = false);

  // --- spreads ---
  project::Spread _new_spread(int n = 4) const;
  void add_spread();
  void dup_spread();
  void del_spread();
  void move_spread(int d);

  // --- texts, quotes and blocks ---
  QString _wedding_str() const;
  void _fill_quotes();
  void add_block_png(const QString& path, double width = 0.3);
  void toggle_studio_logo(bool on);
  int apply_couple_names();
  // The shell's call after the settings saved a studio name: template date
  // and studio texts follow the album's values (`previous_studio` is the
  // name they may still show), in one undo step when any text changes.
  // Returns the number of texts changed.
  int refill_template_texts(const QString& previous_studio);

  // --- automatic album and face framing (jobs.h: the job pattern) ---
  // New spreads from tray photos at the end of the album, in one undo step.
  void auto_album(bool selected_only = false);
  // Frames the photo cells of s at zoom 1 (with only_unset: only those with
  // both offsets 0). No snapshot, repaint or signal.
  void _frame_spread(project::Spread& s, bool only_unset = false);
  // Fills the face cache in a job, then frames every photo cell of the album
  // again, keeping each zoom.
  void reframe_all();
  QPointer<ui::common::Worker> _auto_worker;
  QPointer<ui::common::Worker> _face_worker;

  // --- template browser ---
  void refresh_templates();
  void _tpl_thumb_ready(const QString& path, const QPixmap& pm);
  QHash<QString, QListWidgetItem*> _tpl_items;  // preview path -> item waiting for it
  // Preview paths by template id, found off the GUI thread (the store may
  // render a preview the first time it is asked), and the items of the list
  // shown whose preview path is still being found.
  QHash<QString, QString> _tpl_paths;
  QHash<QString, QListWidgetItem*> _tpl_wait;
  QPointer<ui::common::Worker> _thumb_worker;
  std::optional<TemplateQuery> _tpl_key;

  // --- applying, saving and clearing templates ---
  void _apply_template_item(QListWidgetItem* item);
  // A template entry from outside the tab (the library); with new_spread it
  // goes on a new spread after the open one.
  void apply_template_entry(const templates::Entry& entry, bool new_spread = false);
  void save_as_template();
  void clear_template();

  // --- adding photos and relayout ---
  void add_photos_to_spread(const QStringList& paths);
  void _relayout(project::Spread& s, const QStringList& photos, int pick = 0);
  void _leave_template(project::Spread& s);
  void _frame_cell(project::Spread& s, project::Cell& c);

  // --- layout suggestions (design_suggest.cpp) ---
  std::vector<layouts::Layout> _suggestions;
  void refresh_suggestions();
  void next_layouts();
  void _apply_layout_item(QListWidgetItem* item);
  void rematch();

  // --- properties, spread style, album size (design_props.cpp) ---
  void _sel_changed();
  void _spread_param(const QString& name, int val);
  void _cell_zoom(int v);
  void pick_bg();
  void bg_from_photo();
  void clear_bg_photo();
  void apply_style_all();
  void _size_changed(int i);
  void _dpi_changed(int v);

  // --- text items, quotes, album-wide text actions (design_texts.cpp) ---
  void add_text();
  void add_text_png(QListWidgetItem* item);
  QString _script_font() const;
  QString _font_named(const QStringList& names) const;
  void insert_quote(const QString& raw);
  void fit_texts(bool whole);

  // --- editing the selected text (design_texts.cpp) ---
  void del_text();
  void _text_param(const QString& name, const QVariant& val);
  void _text_size(int v);
  void pick_text_color();

  // --- AI lines, album export, Drive upload (design_ai.cpp, design_export.cpp) ---
  OutsideServices outside;
  void ai_write();
  // The prompt of the next AI request: the typed text (or the default one)
  // and the couple's names.
  QString _ai_prompt() const;
  // (`export` is a C++ keyword.)
  void export_();
  void upload_to_drive(const QStringList& files, const QString& album_name);
  QPointer<ui::common::Worker> _ai_worker;
  QPointer<ui::common::Worker> _export_worker;
  QPointer<ui::common::Worker> _drive_worker;

 public slots:
  // After an undo or a redo: load_project at the open index.
  void after_history();
  void _tray_changed();
  void _changed();
  void _toggle_guides(bool v);
  void _strip_select(int row);

 signals:
  void project_changed();
  void status(const QString& text);

 private:
  void build_frame(const Services& canvas_services);
  void build_toolbar(QBoxLayout* column);
  void build_side_pages(const TemplateCatalog& catalog);
  // Connects the suggestion, property, size and text controls (design_wiring.cpp).
  void connect_design_pages();
  // Connects "Xuất album" and the AI button (design_export.cpp).
  void connect_export_pages();
  // Places a new item on the open spread: appended on top, selected.
  void place_item(project::Spread& s, const project::TextItem& item);
  void connect_album_pages();
  // The preview request of one listed template (or its wait for the path).
  void request_preview(const QString& id, QListWidgetItem* item);
  void find_previews();
  // Frames the cells of the spread just opened that a cancelled reframe_all
  // left unframed.
  void frame_pending();

  DesignContext ctx_;
  TemplateCatalog catalog_;
  PhotoWork work_;
  // Raised when the shell replaces the project (open, undo, redo): a job's
  // result made for the previous one is dropped.
  int epoch_ = 0;
  // Cell ids left to frame when their spread is shown.
  QSet<QString> frame_pending_;
  SpreadStrip* strip_icons_ = nullptr;
};

}  // namespace pagewright
