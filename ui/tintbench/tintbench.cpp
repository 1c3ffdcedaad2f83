// The colour tab: construction, the photo list and the matting check.
#include "tintbench/tintbench.h"

#include "common/columns.h"
#include "common/photos.h"
#include "common/pickers.h"
#include "common/widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace tintbench {

namespace {

const QString MATTING_HINT =
    QStringLiteral("Dùng mô hình MODNet chạy offline. Hợp nhất với ảnh chân dung / cô dâu chú rể.");
// Quiet time before a render. update_preview() restarts the single-shot timer, so changes at 0, 50
// and 100 ms lead to one render at about 220 ms.
constexpr int PREVIEW_MS = 120;

// With auto-default off, Enter pressed in another field does not click the button when the tab
// sits inside a dialog.
QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Row order is the order of the sliders in the form; an exposure slider at -35 stands
// for -0.35 in the record.
const std::array<SliderRow, 9>& SLIDERS() {
  static const std::array<SliderRow, 9> rows = {{
      {"ref_strength", "Mức màu tham chiếu", 0, 100},
      {"exposure", "Phơi sáng", -100, 100},
      {"contrast", "Tương phản", -100, 100},
      {"highlights", "Vùng sáng", -100, 100},
      {"shadows", "Vùng tối", -100, 100},
      {"saturation", "Bão hoà", -100, 100},
      {"temperature", "Nhiệt độ màu", -100, 100},
      {"tint", "Sắc (tint)", -100, 100},
      {"vignette", "Tối góc", 0, 100},
  }};
  return rows;
}

// The keys must be the engine's own, in its order.
static_assert(color::KEYS.size() == 9);

ColorTab::ColorTab(std::function<QStringList()> get_tray_paths, QWidget* parent)
    : ColorTab(std::move(get_tray_paths), ui::common::Prompts(), parent) {}

// The panes are built before the timer is connected and before check_matting() runs, because both
// the render and the check use widgets from them without testing for null.
ColorTab::ColorTab(std::function<QStringList()> get_tray_paths_, ui::common::Prompts prompts_, QWidget* parent)
    : QWidget(parent), get_tray_paths(std::move(get_tray_paths_)), prompts(std::move(prompts_)) {
  // Made first: nothing that runs while the presets are listed may find it missing.
  _timer = new QTimer(this);
  _timer->setSingleShot(true);
  _timer->setInterval(PREVIEW_MS);

  auto* root = new QHBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  root->addWidget(split);
  split->addWidget(build_left());
  split->addWidget(build_middle());
  split->addWidget(build_right());
  // Index 1 is the middle pane: it alone has a stretch factor, so extra window width goes to the
  // previews.
  split->setStretchFactor(1, 1);
  split->setSizes({300, 820, 420});

  connect(_timer, &QTimer::timeout, this, &ColorTab::_render_preview);
  check_matting();
}

QWidget* ColorTab::build_left() {
  auto* pane = new QWidget;
  auto* v = new QVBoxLayout(pane);
  v->addWidget(ui::common::title_label(QStringLiteral("Ảnh cần xử lý")));
  auto* row = new QHBoxLayout;
  auto* tray = button(QStringLiteral("Từ khay album"), pane);
  connect(tray, &QPushButton::clicked, this, &ColorTab::from_tray);
  auto* files = button(QStringLiteral("+ Ảnh"), pane);
  // Passes the tab's own prompts on, so replaced prompts also reach the shared pickers.
  connect(files, &QPushButton::clicked, this, [this] { add(ui::common::pick_images(prompts, this)); });
  auto* folder = button(QStringLiteral("+ Thư mục"), pane);
  connect(folder, &QPushButton::clicked, this, [this] { add(ui::common::pick_folder_images(prompts, this)); });
  row->addWidget(tray);
  row->addWidget(files);
  row->addWidget(folder);
  v->addLayout(row);
  list = new ui::common::PhotoList(110, pane);
  list->setDragEnabled(false);
  connect(list, &ui::common::PhotoList::files_dropped, this, [this](const QStringList& p) { add(p); });
  // Each selection change only restarts the timer; running through the list quickly renders the
  // photo it stops on, not those passed on the way.
  connect(list, &QListWidget::itemSelectionChanged, this, &ColorTab::update_preview);
  v->addWidget(list, 1);
  auto* remove = button(QStringLiteral("Xoá khỏi danh sách"), pane);
  connect(remove, &QPushButton::clicked, this, &ColorTab::remove_sel);
  v->addWidget(remove);
  return pane;
}

QWidget* ColorTab::build_middle() {
  auto* pane = new QWidget;
  auto* v = new QVBoxLayout(pane);
  auto* row = new QHBoxLayout;
  // Loops over the addresses of the two members, so the same pass creates each label, stores it
  // and picks its text by comparing the address.
  for (QLabel** lbl : {&before, &after}) {
    *lbl = new QLabel(lbl == &before ? QStringLiteral("Trước") : QStringLiteral("Sau"), pane);
    (*lbl)->setAlignment(Qt::AlignCenter);
    // 240 wide, not 300: the whole tab then fits a 1280-pixel screen.
    (*lbl)->setMinimumSize(240, 300);
    (*lbl)->setStyleSheet(QStringLiteral("background:#141518; border-radius:6px;"));
    // The pixmap never widens the label: a shown preview keeps the layout.
    (*lbl)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    row->addWidget(*lbl, 1);
  }
  v->addLayout(row, 1);
  bar = new ui::common::ProgressRow(pane);
  v->addWidget(bar);
  return pane;
}

QWidget* ColorTab::build_right() {
  auto* scroll = new ui::common::ScrollColumn;
  scroll->setMinimumWidth(400);
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);

  auto* ref = new QGroupBox(QStringLiteral("Màu tham chiếu"), body);
  auto* rv = new QVBoxLayout(ref);
  rv->addWidget(ui::common::hint(
      QStringLiteral("Chọn một ảnh có tông màu mẫu; Orvan Album chuyển tông màu đó sang ảnh của bạn.")));
  auto* rrow = new QHBoxLayout;
  auto* pick = button(QStringLiteral("Chọn ảnh tham chiếu…"), ref);
  connect(pick, &QPushButton::clicked, this, &ColorTab::pick_ref);
  auto* sel = button(QStringLiteral("Dùng ảnh đang chọn"), ref);
  connect(sel, &QPushButton::clicked, this, &ColorTab::ref_from_selected);
  rrow->addWidget(pick);
  rrow->addWidget(sel);
  rv->addLayout(rrow);
  ref_lbl = new QLabel(ref);
  ref_lbl->setAlignment(Qt::AlignCenter);
  ref_lbl->setFixedHeight(120);
  rv->addWidget(ref_lbl);
  v->addWidget(ref);

  auto* tone = new QGroupBox(QStringLiteral("Chỉnh màu"), body);
  auto* form = new QFormLayout(tone);
  for (const SliderRow& r : SLIDERS()) {
    QSlider* s = ui::common::slider(r.lo, r.hi, 0, tone);
    const std::string key = r.key;
    sliders[key] = s;
    // Connected after the slider has its starting value, so building the form does not call
    // _set(). The signal also fires when code moves the slider, not just on a drag.
    connect(s, &QSlider::valueChanged, this, [this, key](int val) { _set(key, val); });
    form->addRow(QString::fromUtf8(r.label), s);
  }
  auto* prow = new QHBoxLayout;
  preset = new QComboBox(tone);
  // The width follows the minimum of 8 characters set below instead of the longest entry, so a
  // long preset name cannot widen the column.
  preset->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  preset->setMinimumContentsLength(8);
  connect(preset, &QComboBox::currentIndexChanged, this, &ColorTab::load_preset);
  prow->addWidget(preset, 1);
  auto* save = button(QStringLiteral("Lưu preset"), tone);
  connect(save, &QPushButton::clicked, this, &ColorTab::save_preset);
  prow->addWidget(save);
  form->addRow(QStringLiteral("Preset"), prow);
  auto* rst = button(QStringLiteral("Đặt lại"), tone);
  connect(rst, &QPushButton::clicked, this, &ColorTab::reset);
  form->addRow(QString(), rst);
  v->addWidget(tone);
  // rb_mode and feather are still null here, so nothing run by this call may use settings().
  // Asking for a preview is fine: update_preview() just starts the timer, whose render is
  // connected once all panes exist.
  reload_presets();

  auto* cut = new QGroupBox(QStringLiteral("Tách nền (người)"), body);
  auto* cv = new QVBoxLayout(cut);
  rb_mode = new QButtonGroup(this);
  auto* mrow = new QHBoxLayout;
  const QStringList modes = {QStringLiteral("Không"), QStringLiteral("Trong suốt (PNG)"),
                             QStringLiteral("Nền màu"), QStringLiteral("Nền ảnh")};
  // The button id is the index in modes, so that list must keep the order of the Mode values:
  // index 2, the plain colour background, has to be COLOUR.
  for (int id = 0; id < modes.size(); ++id) {
    auto* rb = new QRadioButton(modes[id], cut);
    rb_mode->addButton(rb, id);
    mrow->addWidget(rb);
  }
  rb_mode->button(NONE)->setChecked(true);
  // idClicked reports clicks, not setChecked(); code that changes the mode itself has to call
  // update_preview(), as check_matting() does.
  connect(rb_mode, &QButtonGroup::idClicked, this, [this](int) { update_preview(); });
  cv->addLayout(mrow);
  auto* brow = new QHBoxLayout;
  bg_color_btn = button(QStringLiteral("Màu nền…"), cut);
  connect(bg_color_btn, &QPushButton::clicked, this, &ColorTab::pick_bg_color);
  bg_image_btn = button(QStringLiteral("Ảnh nền…"), cut);
  connect(bg_image_btn, &QPushButton::clicked, this, &ColorTab::pick_bg_image);
  brow->addWidget(bg_color_btn);
  brow->addWidget(bg_image_btn);
  cv->addLayout(brow);
  auto* fform = new QFormLayout;
  // Starts at 2, the same default as Settings::feather.
  feather = ui::common::slider(0, 10, 2, cut);
  connect(feather, &QSlider::valueChanged, this, [this](int) { update_preview(); });
  fform->addRow(QStringLiteral("Làm mềm viền"), feather);
  // addRow() made this label from the text, so it has to be fetched from the form to be greyed out
  // together with the slider.
  feather_label = qobject_cast<QLabel*>(fform->labelForField(feather));
  cv->addLayout(fform);
  matting_hint = ui::common::path_hint(MATTING_HINT, cut);
  cv->addWidget(matting_hint);
  v->addWidget(cut);

  auto* out = new QGroupBox(QStringLiteral("Xuất"), body);
  auto* ov = new QVBoxLayout(out);
  // A doubled ampersand shows as one; a single one would mark a keyboard shortcut.
  save_btn = button(QStringLiteral("Áp dụng cho tất cả && lưu vào thư mục…"), out);
  save_btn->setObjectName(QStringLiteral("primary"));
  connect(save_btn, &QPushButton::clicked, this, [this] { batch(false); });
  replace_btn = button(QStringLiteral("Áp dụng && thay ảnh trong album"), out);
  replace_btn->setToolTip(
      QStringLiteral("Lưu ảnh đã chỉnh vào thư mục con 'orvan_mau' cạnh ảnh gốc và thay trong dự án"));
  connect(replace_btn, &QPushButton::clicked, this, [this] { batch(true); });
  ov->addWidget(save_btn);
  ov->addWidget(replace_btn);
  v->addStretch(1);

  scroll->set_content(body);
  // The settings scroll when the window is short; the export buttons stay in view below them.
  auto* pane = new QWidget;
  auto* pv = new QVBoxLayout(pane);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->addWidget(scroll, 1);
  // The group was created as a child of body; adding it to this layout moves it to pane, outside
  // the scrolling part.
  pv->addWidget(out);
  return pane;
}

void ColorTab::add(const QStringList& paths) {
  // The listed paths stay as they are (and so does the selection); new ones
  // follow in the given order, each text once.
  const QStringList listed = list->all_paths();
  // Holds the listed paths and, as the loop runs, the accepted ones: with a and b listed, adding
  // b, c, c appends a single c. Paths are compared as text, so two spellings of one file count as
  // two.
  QSet<QString> seen(listed.begin(), listed.end());
  QStringList fresh;
  for (const QString& p : paths) {
    if (seen.contains(p)) continue;
    seen.insert(p);
    fresh << p;
  }
  if (!fresh.isEmpty()) list->append_paths(fresh);
  // Selects the first row when nothing is selected, so the preview has a photo to show; an
  // existing selection is left alone.
  if (list->count() > 0 && list->selectedItems().isEmpty()) list->setCurrentRow(0);
}

// An unset get_tray_paths counts as an empty tray, since calling an empty std::function would
// throw.
void ColorTab::from_tray() { add(get_tray_paths ? get_tray_paths() : QStringList()); }

// Rebuilds the list from the paths that were not selected, in their old order: a, b, c with b
// selected becomes a, c.
void ColorTab::remove_sel() {
  const QStringList sel = list->selected_paths();
  const QSet<QString> gone(sel.begin(), sel.end());
  QStringList keep;
  for (const QString& p : list->all_paths())
    if (!gone.contains(p)) keep << p;
  list->set_paths(keep);
}

// Works from two answers: whether the model is there, and how loading it went. No value in the
// second means not tried yet, an empty text means loaded, and any other text is the reason it
// failed. An untried model counts as usable, so the options are enabled until a load fails.
void ColorTab::check_matting() {
  const bool present = color::matting_available();
  const std::optional<QString> why = present ? color::matting_failure() : std::nullopt;
  const bool on = present && (!why || why->isEmpty());
  if (!present) {
    matting_hint->setText(color::matting_missing_text());
  } else if (!on) {
    matting_hint->setText(
        QStringLiteral("Không dùng được mô hình “%1”: %2").arg(QString::fromUtf8(color::MATTING_MODEL), *why));
  } else {
    matting_hint->setText(MATTING_HINT);
  }
  // The tab is not visible during construction, so the load waits for the check made by
  // showEvent(). A probe that is still running is not started a second time.
  if (present && !why && isVisible() && !(_matting_probe && _matting_probe->isRunning())) {
    // Loaded off the GUI thread while the tab is shown: the answer comes back to this check.
    if (!_matting_probe) {
      _matting_probe = new ui::common::Worker([](const ui::common::ProgressFn&, const ui::common::CancelledFn&) {
        color::load_matting_model();
      }, this);
      connect(_matting_probe, &ui::common::Worker::done, this, [this] {
        // Checks again only once there is an answer. Without this test, a load that left none
        // would be started again from here, over and over.
        if (color::matting_failure()) check_matting();
      });
    }
    _matting_probe->start();
  }
  // NONE is left out, so one mode can be chosen whatever the state of the model.
  for (int id : {TRANSPARENT, COLOUR, PHOTO}) rb_mode->button(id)->setEnabled(on);
  bg_color_btn->setEnabled(on);
  bg_image_btn->setEnabled(on);
  feather->setEnabled(on);
  if (feather_label) feather_label->setEnabled(on);
  // A cut-out mode chosen before the model went away cannot run any more.
  if (!on && rb_mode->checkedId() != NONE) {
    // Checking NONE unchecks the cut-out mode, as the group is exclusive. When _render_preview()
    // called this check after a failed cut-out, the render started below runs without one, so the
    // two do not keep calling each other.
    rb_mode->button(NONE)->setChecked(true);
    update_preview();
  }
}

void ColorTab::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Repeated on every showing, so a model installed or removed while the tab was hidden is
  // noticed.
  check_matting();
}

}  // namespace tintbench
