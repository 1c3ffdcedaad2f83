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

#include <QPointer>
#include <QString>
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
  Q_INVOKABLE void load_project(int idx) { load_project(std::optional<int>(idx)); }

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

  // Filled by the template concern.
  void refresh_templates();

  // --- layout suggestions (design_suggest.cpp) ---
  std::vector<layouts::Layout> _suggestions;
  void refresh_suggestions();
  void next_layouts();
  void _apply_layout_item(QListWidgetItem* item);
  void rematch();
  // Shared with the relayout of dropped photos.
  void _leave_template(project::Spread& s);
  void _frame_cell(project::Spread& s, project::Cell& c);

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

  DesignContext ctx_;
  SpreadStrip* strip_icons_ = nullptr;
};

}  // namespace pagewright
