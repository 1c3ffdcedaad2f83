/*
 * Builds the album design tab and keeps its photo tray, canvas, spread strip and side pages in
 * step with a project that is asked for through prj() at each use. Construction has a fixed order:
 * the frame with the canvas, the shared context, the side pages, their connections, then the
 * timers. An edit inside the open spread ends in _changed, which recounts the used photos and
 * restarts the delayed refreshes; load_project refills the controls when more has changed.
 * Changing the spread goes through goto_. Edits of the spread list and of blocks are passed on to
 * free functions that act through ctx_.
 */
#include "pagewright/designtab.h"

#include "common/foldrow.h"
#include "common/guard.h"
#include "common/photos.h"
#include "common/widgets.h"
#include "pagewright/spreads.h"
#include "pagewright/strip.h"
#include "pagewright/texts.h"
#include "piecetray/piecetray.h"
#include "templates/templates.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace pagewright {

using project::Project;

// Fills in default services, so both constructors run the same steps.
DesignTab::DesignTab(GetProject get_project_, std::function<void()> push_history_, QWidget* parent)
    : DesignTab(std::move(get_project_), std::move(push_history_), DesignServices(), parent) {}

// Only prompts and work are moved out of services. The canvas and catalog parts are still read in
// the body, so the catalog is copied into catalog_.
DesignTab::DesignTab(GetProject get_project_, std::function<void()> push_history_, DesignServices services,
                     QWidget* parent)
    : QWidget(parent),
      get_project(std::move(get_project_)),
      push_history(std::move(push_history_)),
      prompts(std::move(services.prompts)),
      catalog_(services.catalog),
      work_(std::move(services.work)) {
  // Must come first: it creates the canvas that the context stores a few lines below.
  build_frame(services.canvas);
  ctx_.prj = [this]() -> Project& { return prj(); };
  // Calls the member at each use instead of copying it, so a push_history assigned later is also
  // followed by the collaborators.
  ctx_.push_history = [this] { push_history(); };
  ctx_.canvas = canvas;
  ctx_.load_project = [this](std::optional<int> i) { load_project(i); };
  ctx_.changed = [this] { _changed(); };
  ctx_.project_changed = [this] { emit project_changed(); };
  ctx_.status = [this](const QString& text) { emit status(text); };
  ctx_.inform = [this](const QString& title, const QString& text) { prompts.information(this, title, text); };

  build_side_pages(services.catalog);
  // At least 400 px, and wide enough that no page is cut beside the titles.
  side->setMinimumWidth(std::max(side->minimumWidth(), side->minimumSizeHint().width()));
  connect_design_pages();
  connect_export_pages();

  _sugg_timer = new QTimer(this);
  _strip_timer = new QTimer(this);
  _tpl_timer = new QTimer(this);
  // Each start() begins the wait again, so a burst of changes causes one refresh: ten edits in
  // quick succession redraw the strip once, 500 ms after the last.
  for (auto [timer, ms] : {std::pair{_sugg_timer, 250}, std::pair{_strip_timer, 500}, std::pair{_tpl_timer, 150}}) {
    timer->setSingleShot(true);
    timer->setInterval(ms);
  }
  connect(_sugg_timer, &QTimer::timeout, this, [this] { refresh_suggestions(); });
  connect(_strip_timer, &QTimer::timeout, this, [this] { refresh_strip_current(); });
  connect(_tpl_timer, &QTimer::timeout, this, [this] { refresh_templates(); });
  // From here on, a changed control counts as an edit by the user.
  _loading = false;
  connect_album_pages();

  auto* next = new QShortcut(QKeySequence(QStringLiteral("PgDown")), this);
  // goto_ clamps the index, so PgDown on the last spread stays there.
  connect(next, &QShortcut::activated, this, [this] { goto_(canvas->idx + 1); });
  auto* prev = new QShortcut(QKeySequence(QStringLiteral("PgUp")), this);
  connect(prev, &QShortcut::activated, this, [this] { goto_(canvas->idx - 1); });
}

DesignTab::~DesignTab() = default;

// Lays out the tray, the centre column and the side pages in a splitter. The layouts and the
// splitter become the parents of the widgets, which Qt then deletes with the tab.
void DesignTab::build_frame(const Services& canvas_services) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Horizontal);
  outer->addWidget(split);

  tray = new ui::common::PhotoTray;
  connect(tray, &ui::common::PhotoTray::changed, this, &DesignTab::_tray_changed);
  split->addWidget(tray);

  auto* centre = new QWidget;
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  build_toolbar(column);

  canvas = new SpreadCanvas(canvas_services);
  // The canvas announces an edit before making it, so the snapshot holds the old state; changed
  // follows once the edit is done.
  connect(canvas, &SpreadCanvas::about_to_change, this, [this] { push_history(); });
  connect(canvas, &SpreadCanvas::changed, this, &DesignTab::_changed);
  connect(canvas, &SpreadCanvas::selection_changed, this, [this] { _sel_changed(); });
  column->addWidget(canvas, 1);
  column->addWidget(ui::common::hint(QStringLiteral(
      "Kéo ảnh từ khay vào khung · Kéo ảnh sang khung khác để đổi chỗ · Giữ Space (hoặc chuột phải) + kéo để "
      "dịch ảnh trong khung · Lăn chuột để phóng · F lật ảnh · R đặt lại · Delete gỡ ảnh · Ctrl+Z hoàn tác")));

  strip = new QListWidget;
  strip->setViewMode(QListView::IconMode);
  strip->setFlow(QListView::LeftToRight);
  strip->setWrapping(false);
  strip->setIconSize(QSize(150, 75));
  strip->setFixedHeight(118);
  strip->setMovement(QListView::Static);
  connect(strip, &QListWidget::currentRowChanged, this, &DesignTab::_strip_select);
  column->addWidget(strip);
  // The strip gets a function instead of a project reference, because the shell may replace the
  // project.
  strip_icons_ = new SpreadStrip(strip, [this]() -> Project& { return prj(); }, this);
  split->addWidget(centre);

  side = new QTabWidget;
  side->setMinimumWidth(400);
  // Titles down the side: all five pages can be read whole beside a narrow column.
  side->setTabPosition(QTabWidget::West);
  split->addWidget(side);
  // Starting widths only; the splitter scales them to the room it has.
  split->setSizes({290, 850, 410});
}

namespace {

// A short window may give the row less than every button's usual width: each
// button can then shrink down to its own text.
// Prominent buttons are drawn bold with 14 px of padding on each side.
void fit_to_text(QPushButton* b) {
  // The bold face is set on a local copy for measuring, and the button's own font is untouched. A
  // text 80 px wide gives a minimum of 112 px on a prominent button and 94 px on others.
  QFont f = b->font();
  const bool primary = b->objectName() == QLatin1String("primary");
  f.setBold(primary);
  b->setMinimumWidth(QFontMetrics(f).horizontalAdvance(b->text()) + (primary ? 32 : 14));
}

}  // namespace

void DesignTab::build_toolbar(QBoxLayout* column) {
  // One row, or two (spread buttons above the rest) when the column is narrow.
  auto* row = new ui::common::FoldRow;
  QHBoxLayout* bar = row->first();
  // Each row holds the label, the handler name by which the button can be looked up, and the
  // action.
  const std::pair<const char*, std::pair<const char*, std::function<void()>>> loop[] = {
      {"+ Tờ mới", {"add_spread", [this] { add_spread(); }}},
      {"Nhân bản tờ", {"dup_spread", [this] { dup_spread(); }}},
      {"Xoá tờ", {"del_spread", [this] { del_spread(); }}},
      {"◀ Dời", {"move_spread_back", [this] { move_spread(-1); }}},
      {"Dời ▶", {"move_spread_on", [this] { move_spread(+1); }}},
  };
  for (const auto& [text, what] : loop) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setProperty("handler", QString::fromLatin1(what.first));
    // The action is copied into the slot, because the table is gone when this function returns.
    connect(b, &QPushButton::clicked, this,
            [this, fn = what.second] { ui::common::guarded(this, QStringLiteral("Orvan Album"), fn); });
    fit_to_text(b);
    bar->addWidget(b);
  }
  bar->addStretch(1);
  bar = row->second();
  auto* autob = new QPushButton(QStringLiteral("⚡ Dàn trang tự động"));
  // Set before fit_to_text, which reads the object name to decide whether to measure in bold.
  autob->setObjectName(QStringLiteral("primary"));
  // The button is not connected here; the handler name lets other code find it and connect it.
  autob->setProperty("handler", QStringLiteral("auto_album_selected"));
  autob->setToolTip(QStringLiteral(
      "Tự dàn TẤT CẢ ảnh đang chọn trong khay (Ctrl+A để chọn hết) thành các tờ mới.\n"
      "Không chọn ảnh nào thì dùng các ảnh chưa đặt vào tờ.\n"
      "Kiểu dựng / số ảnh mỗi tờ chỉnh ở thẻ “Bố cục & khung”."));
  fit_to_text(autob);
  bar->addWidget(autob);
  bar->addStretch(1);
  guides = new QCheckBox(QStringLiteral("Đường gáy"));
  // Ticked before the connection, so building the toolbar does not call _toggle_guides.
  guides->setChecked(true);
  connect(guides, &QCheckBox::toggled, this, &DesignTab::_toggle_guides);
  bar->addWidget(guides);
  auto* exp = new QPushButton(QStringLiteral("Xuất album"));
  exp->setObjectName(QStringLiteral("primary"));
  exp->setProperty("handler", QStringLiteral("export"));
  fit_to_text(exp);
  bar->addWidget(exp);
  column->addWidget(row);
}

// ---------------------------------------------------------------- binding

void DesignTab::load_project(std::optional<int> idx) {
  Project& p = prj();
  tray->set_paths(p.photos);
  tray->set_used(p.used_counts());
  // The canvas gets a pointer to the project, so it must be set again whenever the project is
  // replaced. Without an index the open one is kept.
  canvas->set_project(&p, idx.value_or(canvas->idx));
  // The quote list and the blocks panel are refilled only if they exist.
  if (q_list) _fill_quotes();
  if (blocks) blocks->sync();
  // Setting the controls below sends change signals; the flag marks them as a refill, not as
  // edits.
  _loading = true;
  // An album size that is not in the table selects the last row. Otherwise the table index is used
  // as the row, so the combo box must list the sizes in the table's order.
  int row = size_combo->count() - 1;
  for (int i = 0; i < int(project::ALBUM_SIZES().size()); ++i) {
    const auto& [label, size] = project::ALBUM_SIZES()[i];
    if (size.first == p.width_cm && size.second == p.height_cm) {
      row = i;
      break;
    }
  }
  size_combo->setCurrentIndex(row);
  dpi->setValue(p.dpi);
  _loading = false;
  // Needs the index that set_project has just settled on the canvas.
  rebuild_strip();
  _sel_changed();
  // Suggestions and templates follow by timer, so loading does not wait for them.
  _sugg_timer->start();
  _tpl_timer->start();
}

// The entry for a replaced project: results of jobs begun for the old one are made stale, and
// cells waiting to be framed are forgotten.
void DesignTab::load_project(int idx) {
  ++epoch_;
  frame_pending_.clear();
  // The explicit optional selects the other overload; a plain idx would make this function call
  // itself without end.
  load_project(std::optional<int>(idx));
}

// idx is an int, so this picks the overload that raises epoch_: an undo or redo counts as a new
// project.
void DesignTab::after_history() { load_project(canvas->idx); }

// Stores the tray's list in the project and reports the change; no snapshot is taken here.
void DesignTab::_tray_changed() {
  prj().photos = tray->paths();
  emit project_changed();
}

// Call it after the change is made. The photo counts and property controls are brought up to date
// at once, the slower pictures by timer.
void DesignTab::_changed() {
  tray->set_used(prj().used_counts());
  _strip_timer->start();
  _sugg_timer->start();
  _sel_changed();
  emit project_changed();
}

// The guides belong to the view and not to the album, so no change is reported.
void DesignTab::_toggle_guides(bool v) {
  canvas->show_guides = v;
  canvas->update();
}

// ---------------------------------------------------------------- strip and navigation

void DesignTab::rebuild_strip() { strip_icons_->rebuild(canvas->idx); }

void DesignTab::refresh_strip_current() { strip_icons_->refresh(canvas->idx); }

void DesignTab::_strip_select(int row) {
  // The list reports row -1 when it has no current row, for instance after it is emptied. The true
  // tells goto_ that the strip already shows the row.
  if (row >= 0) goto_(row, true);
}

void DesignTab::goto_(int i, bool from_strip) {
  const int n = int(prj().spreads.size());
  if (n == 0) return;
  // With five spreads, 5 becomes 4 and -1 becomes 0.
  i = std::max(0, std::min(i, n - 1));
  canvas->idx = i;
  // The selection belongs to the spread being left, so it is dropped.
  canvas->sel_cell.reset();
  canvas->sel_text.reset();
  // Done before the repaint, so that cells still waiting to be framed are drawn framed.
  frame_pending();
  canvas->update();
  // Skipped when the strip itself asked, since its row is already right.
  if (!from_strip) strip_icons_->set_row(i);
  _sel_changed();
  _sugg_timer->start();
}

// ---------------------------------------------------------------- spreads

project::Spread DesignTab::_new_spread(int n) const { return spreads::new_spread(ctx_, n); }
void DesignTab::add_spread() { spreads::add(ctx_, n_cells->value()); }
void DesignTab::dup_spread() { spreads::duplicate(ctx_); }
void DesignTab::del_spread() { spreads::remove(ctx_); }
void DesignTab::move_spread(int d) { spreads::move(ctx_, d); }

// ---------------------------------------------------------------- texts and blocks

QString DesignTab::_wedding_str() const { return texts::wedding_str(prj()); }
void DesignTab::_fill_quotes() { texts::fill_quotes(q_list, q_cat, prj()); }
void DesignTab::add_block_png(const QString& path, double width) { texts::add_block_png(ctx_, path, width); }
void DesignTab::toggle_studio_logo(bool on) { texts::toggle_studio_logo(ctx_, on); }
int DesignTab::apply_couple_names() { return texts::apply_couple_names(ctx_); }

int DesignTab::refill_template_texts(const QString& previous_studio) {
  Project& p = prj();
  // The changes are counted first, with the last flag true, so that an album with nothing to
  // refill gets no undo step.
  const int dates = templates::refill_dates(p, true);
  const int studio = templates::refill_studio(p, previous_studio, true);
  if (dates + studio == 0) return 0;
  push_history();
  // The texts are changed only here, after the snapshot, on a project asked for again.
  texts::refill_template_texts(prj(), previous_studio);
  // The explicit optional avoids the overload that raises epoch_, so running jobs and cells
  // waiting to be framed are kept.
  load_project(std::optional<int>(canvas->idx));
  // load_project does not report a change itself, so it is done here.
  emit project_changed();
  QStringList what;
  if (studio) what << QStringLiteral("tên studio vào %1 chữ").arg(studio);
  if (dates) what << QStringLiteral("ngày cưới vào %1 chữ").arg(dates);
  emit status(QStringLiteral("Đã điền %1 của mẫu trên album.").arg(what.join(QStringLiteral(", "))));
  return dates + studio;
}

}  // namespace pagewright
