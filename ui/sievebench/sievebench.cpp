// The culling tab: construction, settings, scanning and relabelling.
#include "sievebench/sievebench.h"

#include "common/columns.h"
#include "common/guard.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "common/widgets.h"
#include "common/wraplabel.h"
#include "culling/detector.h"
#include "culling/analysis.h"
#include "culling/embeddings.h"
#include "culling/grouping.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/paths.h"
#include "support/reasons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sievebench {

namespace {

// Last entry of the preset box, behind the real presets. _custom relies on that position and
// _preset_changed on the text matching no preset name.
const QString CUSTOM = QStringLiteral("Tuỳ chỉnh");
// This and WINDOW go to group_duplicates both from job and from reclassify, so that regrouping
// after a settings change follows the same limits as the scan.
constexpr int MAX_DIST = 10;
constexpr int WINDOW = 40;
// Bounds the analysis work lost when the program ends in the middle of a long scan. The check runs
// as a record arrives, so a slow photo can stretch the interval.
constexpr double SAVE_EVERY_S = 30.0;
constexpr int SETTINGS_WIDTH = 340;     // the settings column, scroll bar included
constexpr int DECISION_SAVE_MS = 400;   // debounce of the decisions file
const QString HINT = QStringLiteral(
    "Chạy offline trên máy: mờ/out nét, rung tay, nhắm mắt, nghiêng, thiếu/cháy sáng, và gom ảnh chụp "
    "cùng khoảnh khắc (giữ tấm đẹp nhất). Ảnh gốc không bao giờ bị xoá.");

// A steady clock, unaffected by changes of the system time; its values only mean something as
// differences.
double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Normalised absolute form of a folder; Linux paths keep their letter case.
QString clean_folder(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// Whether a cached record stands in for a new analysis. `emb_on` remembers
// the answer of the engine's embeddings_on for one pass.
bool reusable(const Engine& e, const culling::Result& r, const QString& path, bool ai_dup,
              std::optional<bool>& emb_on) {
  // A record that no longer matches its file is never reused, whatever the settings are.
  if (!e.is_fresh(r, path)) return false;
  // The record is complete if it has an embedding, or if AI grouping is off and none is needed.
  if (!r.emb.empty() || !ai_dup) return true;
  // Asked at most once per pass, and only when a fresh record without an embedding turns up. An
  // engine without the function counts as having embeddings.
  if (!emb_on) emb_on = e.embeddings_on ? e.embeddings_on() : true;
  // With embeddings unavailable a new analysis could not add one, so the record is good enough;
  // with them available the photo is analysed again to get it.
  return !*emb_on;
}

// Walks depth first: the photos of a subfolder are appended before those of the folders inside it.
// The shared set holds the resolved paths visited so far, so a folder reached by two routes is
// listed once.
void add_subfolders(const QString& folder, QStringList& out, QSet<QString>& seen) {
  const QDir dir(folder);
  QStringList names;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Folders whose name starts with a dot are left out, together with what is below them.
    if (!fi.fileName().startsWith('.')) names << fi.fileName();
  }
  // Natural order, so that "2" comes before "10"; the order found here becomes the scan's order.
  std::stable_sort(names.begin(), names.end(), paths::natural_less);
  for (const QString& n : names) {
    const QString sub = dir.filePath(n);
    // The resolved path is empty for a link whose target does not exist, and such a folder is
    // skipped.
    const QString real = QFileInfo(sub).canonicalFilePath();
    if (real.isEmpty() || seen.contains(real)) continue;  // links back up the tree
    seen.insert(real);
    out << paths::list_images(sub);
    add_subfolders(sub, out, seen);
  }
}

}  // namespace

const std::vector<std::pair<QString, QString>>& COLORS() { return ui::common::STATUS_COLORS(); }

QString color_of(const QString& key) { return ui::common::status_color(key); }

// The numbers are the minimum sharpness, the maximum tilt in degrees and the similarity in
// percent. They must lie within the ranges of the spin boxes, which would otherwise clamp them.
// Names must differ, as _preset_changed looks a preset up by name, and DEFAULT_PRESET is an index
// into this order.
const std::vector<Preset>& PRESETS() {
  static const std::vector<Preset> presets = {
      {QStringLiteral("Chặt (lọc kỹ, bỏ nhiều)"), 50, 2, 92},
      {QStringLiteral("Vừa (khuyên dùng)"), 40, 3, 94},
      {QStringLiteral("Thoáng (chỉ bỏ ảnh hỏng rõ)"), 28, 5, 97},
  };
  return presets;
}

QString _fmt_time(double sec) {
  // Negative values and NaN become 0, and the upper bound keeps the cast defined for an infinite
  // or huge estimate.
  const double clamped = sec > 0 ? std::min(sec, 1e15) : 0.0;
  const long long s = static_cast<long long>(clamped);
  if (s < 60) return QStringLiteral("%1 giây").arg(s);
  const long long m = s / 60;
  // The second number is padded to two digits: 65 seconds give 1 and 05.
  if (m < 60) return QStringLiteral("%1 phút %2 giây").arg(m).arg(s % 60, 2, 10, QChar('0'));
  // From an hour on the seconds are dropped: 3725 seconds are 62 minutes, shown as 1 hour 02.
  return QStringLiteral("%1 giờ %2 phút").arg(m / 60).arg(m % 60, 2, 10, QChar('0'));
}

// Connects each operation to the culling library; a caller can replace them one by one. The
// availability and failure queries may be left empty, as their callers check first. analyze,
// classify, group_duplicates, load_cache, save_cache and is_fresh are called unchecked and must be
// set.
Engine::Engine()
    : analyze([](const QString& path, const culling::Options& o) { return culling::analyze(path, o); }),
      classify([](culling::Result& r, const culling::Options& o) { culling::classify(r, o); }),
      group_duplicates([](std::vector<culling::Result>& rs, int max_dist, int window, double sim) {
        return culling::group_duplicates(rs, max_dist, window, sim);
      }),
      load_cache([](const QString& key) { return culling::load_cache(key); }),
      save_cache([](const QString& key, const std::vector<culling::Result>& rs) { culling::save_cache(key, rs); }),
      is_fresh([](const culling::Result& r, const QString& path) { return culling::is_fresh(r, path); }),
      embeddings_on([] { return culling::embeddings_available(); }),
      faces_present([] { return culling::face_model_available(); }),
      embeddings_present([] {
        // The model counts as present only with its second file in the same folder.
        const QFileInfo model(paths::model_file(culling::EMB_MODEL));
        return model.exists() && QFileInfo::exists(model.dir().filePath(culling::EMB_PCA));
      }),
      face_failure([] {
        // The detector is requested first so that a load is attempted before the failure text is
        // read.
        culling::_face_detector(64, 64);  // every caller sets its own size before detecting
        return culling::face_detector_failure();
      }),
      embeddings_failure([] { return culling::_embedder().failure(); }) {}


int pool_size(int processors) {
  // An unknown processor count, given as 0, is taken as 4.
  const int n = processors > 0 ? processors : 4;
  // Leaves one processor free within the limits 2 and 8: 1 processor gives 2 threads, 6 give 5, 16
  // give 8.
  return std::max(2, std::min(8, n - 1));
}

QStringList list_images(const QString& folder, bool recursive) {
  QStringList out = paths::list_images(folder);
  if (recursive) {
    // The starting folder is marked as visited, so a link inside it that leads back does not list
    // its photos twice.
    QSet<QString> seen{QFileInfo(folder).canonicalFilePath()};
    add_subfolders(folder, out, seen);
  }
  return out;
}

// ---------------------------------------------------------------- construction

CullTab::CullTab(QWidget* parent) : CullTab(Engine(), ui::common::Prompts(), parent) {}

CullTab::CullTab(Engine engine_, ui::common::Prompts prompts_, QWidget* parent)
    : QWidget(parent), engine(std::move(engine_)), prompts(std::move(prompts_)) {
  settings = new QSettings(this);
  preload_pool_ = new QThreadPool(this);
  preload_pool_->setMaxThreadCount(2);
  build();
}

CullTab::~CullTab() {
  // Decisions still waiting for the save timer are written now, as the timer dies with the tab.
  // The guard keeps an exception from leaving the destructor.
  ui::common::guarded_status([this] { _flush_decisions(); });
  // The table is a child widget and is destroyed after this destructor has run; its last events
  // must not reach a filter whose object is already half gone.
  table->removeEventFilter(this);
  // Drops the queued tasks first, so that the wait below covers just those already running.
  preload_pool_->clear();
  preload_pool_->waitForDone();
}

// Builds the settings column, then the review column. Slots that can throw are wrapped in a guard,
// since an exception must not escape into Qt's event loop. Start values are set before the signals
// are connected, so that building the tab neither switches the preset to custom nor starts a
// reclassification.
void CullTab::build() {
  using ui::common::guarded;
  auto* outer = new QHBoxLayout(this);
  auto* main_split = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(main_split);

  // Settings column: a fixed width, its labels wrap, and it scrolls when the
  // window is short, so neither the window nor the review column is pushed.
  auto* left = new QWidget;
  auto* lv = new QVBoxLayout(left);
  lv->addWidget(ui::common::title_label(QStringLiteral("Lọc ảnh AI")));
  hint_lbl = ui::common::hint(HINT);
  lv->addWidget(hint_lbl);

  auto* pick_row = new QHBoxLayout;
  auto* pick_btn = new QPushButton(QStringLiteral("Chọn thư mục ảnh…"));
  connect(pick_btn, &QPushButton::clicked, this, [this] { guarded(this, "Lọc ảnh", [this] { pick_folder(); }); });
  recursive = new QCheckBox(QStringLiteral("Gồm thư mục con"));
  recursive->setChecked(true);
  pick_row->addWidget(pick_btn);
  pick_row->addWidget(recursive);
  lv->addLayout(pick_row);

  folder_lbl = new ui::common::WrapLabel(QStringLiteral("Chưa chọn thư mục"));
  lv->addWidget(folder_lbl);

  auto* sens = new QGroupBox(QStringLiteral("Độ nhạy"));
  auto* form = new QFormLayout(sens);
  // A field too wide to stand beside its label goes under it: the presets'
  // whole names then fit the settings column.
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  preset = new QComboBox;
  for (const Preset& p : PRESETS()) preset->addItem(p.name);
  preset->addItem(CUSTOM);
  preset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The start values are those of the preset shown at start.
  const Preset& start = PRESETS()[DEFAULT_PRESET];
  // Set before the connection below, so _preset_changed does not run during construction.
  preset->setCurrentIndex(DEFAULT_PRESET);
  connect(preset, &QComboBox::currentIndexChanged, this, &CullTab::_preset_changed);
  form->addRow(QStringLiteral("Mức lọc"), preset);
  th_sharp = new QSpinBox;
  th_sharp->setRange(5, 90);
  th_sharp->setValue(start.sharp_min);
  th_tilt = new QSpinBox;
  th_tilt->setRange(1, 10);
  th_tilt->setValue(start.tilt_max);
  th_sim = new QSpinBox;
  th_sim->setRange(80, 100);
  th_sim->setValue(start.sim);
  th_sim->setSuffix(QStringLiteral(" %"));
  th_sim->setToolTip(QStringLiteral(
      "Ảnh giống nhau từ mức này trở lên (theo AI) được gom chung một nhóm. 100 = tắt."));
  chk_eyes = new QCheckBox(QStringLiteral("Báo nhắm mắt"));
  chk_eyes->setChecked(true);
  chk_ai = new QCheckBox(QStringLiteral("Gom ảnh cùng khoảnh khắc bằng AI"));
  chk_ai->setChecked(true);
  form->addRow(QStringLiteral("Độ nét tối thiểu"), th_sharp);
  form->addRow(QStringLiteral("Nghiêng tối đa (°)"), th_tilt);
  form->addRow(QStringLiteral("Độ giống để gom"), th_sim);
  form->addRow(chk_eyes);
  form->addRow(chk_ai);
  for (QSpinBox* s : {th_sharp, th_tilt, th_sim})
    connect(s, &QSpinBox::valueChanged, this, [this] { _custom(); });
  connect(chk_eyes, &QCheckBox::toggled, this, [this] { _custom(); });
  // Restarting this timer on each decision turns a quick series of verdicts into one write of the
  // file.
  _decision_timer = new QTimer(this);
  _decision_timer->setSingleShot(true);
  _decision_timer->setInterval(DECISION_SAVE_MS);
  connect(_decision_timer, &QTimer::timeout, this, [this] {
    ui::common::guarded_status([this] { _save_decisions(); }, [this](const QString& e) { emit status(e); });
  });
  // Collects quick changes: stepping the sharpness from 40 to 45 reclassifies once, 300 ms after
  // the last step.
  _reclass_timer = new QTimer(this);
  _reclass_timer->setSingleShot(true);
  _reclass_timer->setInterval(300);
  connect(_reclass_timer, &QTimer::timeout, this, [this] { guarded(this, "Lọc ảnh", [this] { reclassify(); }); });
  lv->addWidget(sens);

  auto* run_row = new QHBoxLayout;
  run_btn = new QPushButton(QStringLiteral("Bắt đầu lọc"));
  run_btn->setObjectName("primary");
  connect(run_btn, &QPushButton::clicked, this, [this] { guarded(this, "Lọc ảnh", [this] { run(); }); });
  stop_btn = new QPushButton(QStringLiteral("Dừng"));
  // Enabled by run and disabled again by _idle.
  stop_btn->setEnabled(false);
  connect(stop_btn, &QPushButton::clicked, this, [this] { stop(); });
  run_row->addWidget(run_btn);
  run_row->addWidget(stop_btn);
  lv->addLayout(run_row);

  bar = new QProgressBar;
  lv->addWidget(bar);
  eta = new ui::common::WrapLabel;
  lv->addWidget(eta);
  summary = new QLabel;
  summary->setWordWrap(true);
  // Rich text, because the summary holds links whose target is handed to _summary_link.
  summary->setTextFormat(Qt::RichText);
  connect(summary, &QLabel::linkActivated, this, [this](const QString& k) { _summary_link(k); });
  lv->addWidget(summary);

  auto* after = new QGroupBox(QStringLiteral("Sau khi duyệt"));
  auto* av = new QVBoxLayout(after);
  // For export_files the first argument chooses the kept or the dropped photos, the second moves
  // instead of copying.
  const std::vector<std::pair<QString, std::function<void()>>> actions = {
      {QStringLiteral("Chép ảnh GIỮ sang thư mục…"), [this] { export_files(true, false); }},
      {QStringLiteral("Chuyển ảnh GIỮ sang thư mục…"), [this] { export_files(true, true); }},
      {QStringLiteral("Chép ảnh BỎ sang thư mục…"), [this] { export_files(false, false); }},
      {QStringLiteral("Chia ảnh vào thư mục con theo nhãn…"), [this] { split_by_label(); }},
      {QStringLiteral("Gửi ảnh GIỮ sang khay album"), [this] { send_ok(); }},
      {QStringLiteral("Xuất báo cáo CSV"), [this] { export_csv(); }},
  };
  for (const auto& [text, fn] : actions) {
    auto* b = new QPushButton(text);
    // The function is captured by copy because the list of actions is gone once build returns.
    connect(b, &QPushButton::clicked, this, [this, fn] { guarded(this, "Lỗi", fn); });
    av->addWidget(b);
  }
  lv->addWidget(after);
  lv->addStretch(1);
  settings_area = new ui::common::ScrollColumn(left);
  settings_area->setFixedWidth(SETTINGS_WIDTH);
  main_split->addWidget(settings_area);

  // Review column.
  auto* right = new QWidget;
  auto* rv = new QVBoxLayout(right);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Hiển thị")));
  filter = new QComboBox;
  filter->setMinimumWidth(240);
  connect(filter, &QComboBox::currentIndexChanged, this,
          [this] { guarded(this, "Lọc ảnh", [this] { fill_table(); }); });
  top->addWidget(filter);
  top->addStretch(1);
  auto* keep_btn = new QPushButton(QStringLiteral("GIỮ  (G)"));
  // After a button the review keys act on the table again.
  auto review = [this](const std::function<void()>& fn) {
    guarded(this, "Lọc ảnh", fn);
    table->setFocus(Qt::OtherFocusReason);
  };
  // The helper is a local of build, so each connection keeps its own copy of it.
  connect(keep_btn, &QPushButton::clicked, this, [review, this] { review([this] { mark(true); }); });
  auto* drop_btn = new QPushButton(QStringLiteral("BỎ  (B)"));
  connect(drop_btn, &QPushButton::clicked, this, [review, this] { review([this] { mark(false); }); });
  auto* ai_btn = new QPushButton(QStringLiteral("Theo AI"));
  ai_btn->setToolTip(QStringLiteral("Bỏ quyết định tay, trả về kết luận của AI cho ảnh đang chọn"));
  connect(ai_btn, &QPushButton::clicked, this, [review, this] { review([this] { reset_mark(); }); });
  top->addWidget(keep_btn);
  top->addWidget(drop_btn);
  top->addWidget(ai_btn);
  rv->addLayout(top);

  auto* vsplit = new QSplitter(Qt::Vertical);
  table = new QTableWidget(0, 8);
  table->setHorizontalHeaderLabels({QStringLiteral("Ảnh"), QStringLiteral("Tên"), QStringLiteral("Kết luận"),
                                    QStringLiteral("Nhãn"), QStringLiteral("Điểm"), QStringLiteral("Nét"),
                                    QStringLiteral("Mặt / nhắm"), QStringLiteral("Nghiêng")});
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(84);
  table->setIconSize(QSize(110, 80));
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table->setColumnWidth(0, 120);
  table->setColumnWidth(3, 260);
  // The short columns as wide as their header or their widest usual cell, so
  // that all eight fit beside the settings column at 1280 pixels.
  const std::pair<int, QString> widest[] = {
      {2, QStringLiteral("GIỮ ✎")}, {4, QStringLiteral("100")}, {5, QStringLiteral("100")},
      {6, QStringLiteral("10 / 10")}, {7, QStringLiteral("+10.0°")}};
  for (const auto& [col, sample] : widest) {
    // The wider of the sample cell and the header decides, each with room added for its margins.
    const int cell = table->fontMetrics().horizontalAdvance(sample) + 16;
    const int head = table->horizontalHeader()->fontMetrics().horizontalAdvance(
                         table->horizontalHeaderItem(col)->text()) + 28;  // room for the sort arrow
    table->setColumnWidth(col, std::max(cell, head));
  }
  // No sort column until the user clicks a header: the rows keep the scan's order.
  table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  table->setSortingEnabled(true);
  connect(table, &QTableWidget::itemSelectionChanged, this,
          [this] { ui::common::guarded_status([this] { show_preview(); }); });
  table->installEventFilter(this);
  vsplit->addWidget(table);

  auto* strip = new QWidget;
  auto* sh = new QHBoxLayout(strip);
  sh->setContentsMargins(0, 0, 0, 0);
  preview = new QLabel(PREVIEW_PLACEHOLDER);
  // Plain text, so that characters such as "<" in a shown text are not read as markup.
  preview->setTextFormat(Qt::PlainText);
  preview->setAlignment(Qt::AlignCenter);
  preview->setMinimumHeight(240);
  preview->setStyleSheet(QStringLiteral("background:#141518; border-radius:6px; color:#8d8a83;"));
  sh->addWidget(preview, 1);
  auto* gv = new QVBoxLayout;
  group_lbl = new QLabel(QStringLiteral("Cùng khoảnh khắc"));
  group_lbl->setTextFormat(Qt::PlainText);
  group_list = new QListWidget;
  group_list->setViewMode(QListView::IconMode);
  group_list->setIconSize(QSize(120, 84));
  group_list->setFixedWidth(290);
  group_list->setMovement(QListView::Static);
  group_list->setResizeMode(QListView::Adjust);
  // A grid of equal cells that wraps into rows and scrolls: members never overlap.
  group_list->setFlow(QListView::LeftToRight);
  group_list->setWrapping(true);
  group_list->setUniformItemSizes(true);
  group_list->setWordWrap(false);
  group_list->setTextElideMode(Qt::ElideRight);
  // The cell is the icon plus 12 pixels across, and the icon, one line of text and 14 pixels down;
  // with a 16-pixel font that is 132 x 114.
  group_list->setGridSize(QSize(120 + 12, 84 + group_list->fontMetrics().height() + 14));
  group_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  group_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(group_list, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { guarded(this, "Lọc ảnh", [this, item] { _group_pick(item); }); });
  gv->addWidget(group_lbl);
  gv->addWidget(group_list);
  sh->addLayout(gv);
  vsplit->addWidget(strip);
  vsplit->setSizes({560, 320});
  rv->addWidget(vsplit, 1);
  main_split->addWidget(right);
  main_split->setSizes({340, 1000});

  connect(ui::common::ThumbLoader::get(), &ui::common::ThumbLoader::ready, this, &CullTab::_thumb_ready);
  // Filling the filter box can trigger fill_table through the connection above, so it has to wait
  // until the table and the preview widgets exist.
  _rebuild_filter();
  _update_model_hint();
}

// Rebuilds the hint from its fixed text each time, so notes from an earlier scan disappear by
// themselves. Each of the two models adds at most one note. A missing file takes precedence over a
// failed load, and for the embeddings a failed load takes precedence over the count of single
// photos that failed.
void CullTab::_update_model_hint() {
  QString text = HINT;
  auto failed = [](const char* file, const QString& why) {
    // A library's own (English) words never reach the hint.
    return QStringLiteral("\nKhông dùng được mô hình “%1”: %2")
        .arg(QString::fromUtf8(file), why);
  };
  if (engine.faces_present && !engine.faces_present())
    text += QStringLiteral("\nChưa có mô hình nhận diện khuôn mặt: không kiểm tra mắt nhắm.");
  else if (!_face_failure.isEmpty())
    text += failed(culling::YUNET_MODEL, _face_failure);
  if (engine.embeddings_present && !engine.embeddings_present())
    text += QStringLiteral("\nChưa có mô hình gom ảnh cùng khoảnh khắc: ảnh chỉ được gom theo độ giống của "
                           "điểm ảnh.");
  else if (const QString why = engine.embeddings_failure ? engine.embeddings_failure() : QString(); !why.isEmpty())
    text += failed(culling::EMB_MODEL, why);
  else if (_emb_failed > 0)
    text += QStringLiteral("\nAI không so sánh được %1 ảnh, các ảnh này chỉ được gom theo độ giống của điểm ảnh. %2")
                .arg(_emb_failed)
                .arg(_emb_failure);
  hint_lbl->setText(text);
}

// ---------------------------------------------------------------- settings

culling::Options CullTab::opts() const {
  // Carries the thresholds for analysis and classification; the similarity limit is not part of it
  // and goes to the grouping separately.
  culling::Options o;
  o.sharp_min = th_sharp->value();
  o.tilt_max = th_tilt->value();
  o.eyes = chk_eyes->isChecked();
  o.ai_dup = chk_ai->isChecked();
  return o;
}

void CullTab::_preset_changed(int i) {
  const QString name = preset->itemText(i);
  const auto it = std::find_if(PRESETS().begin(), PRESETS().end(), [&](const Preset& p) { return p.name == name; });
  // The custom entry matches no preset: the numbers stay as they are and nothing is recalculated.
  if (it == PRESETS().end()) return;
  const std::pair<QSpinBox*, int> values[] = {{th_sharp, it->sharp_min}, {th_tilt, it->tilt_max}, {th_sim, it->sim}};
  for (const auto& [box, v] : values) {
    // Without the block the new value would reach _custom, which would switch the box from the
    // chosen preset to the custom entry.
    const QSignalBlocker block(box);
    box->setValue(v);
  }
  // Needed because the blocked boxes did not start the timer themselves.
  _reclass_timer->start();
}

void CullTab::_custom() {
  if (preset->currentText() != CUSTOM) {
    // Blocked so that this switch does not come back as a preset choice by the user.
    const QSignalBlocker block(preset);
    preset->setCurrentIndex(preset->count() - 1);
  }
  _reclass_timer->start();
}

// ---------------------------------------------------------------- scanning

QString CullTab::_key_for(const QString& folder_) const {
  // The subfolder option is part of the key, so scans of one folder with and without subfolders
  // keep separate records, as in "/photos/wedding|True". Changing this format would leave records
  // saved under the old keys unfound.
  return clean_folder(folder_) + "|" + (recursive->isChecked() ? "True" : "False");
}

// Chooses the folder and tells how many photos a scan would not have to analyse again. It applies
// the same test as job but analyses nothing, and a cancelled dialog leaves the current folder in
// place.
void CullTab::pick_folder() {
  const QString start = settings->value("cull/last_src", QString()).toString();
  const QString d = prompts.pick_folder(this, QStringLiteral("Thư mục ảnh cần lọc"), start);
  if (d.isEmpty()) return;
  folder = d;
  settings->setValue("cull/last_src", d);
  const QStringList photos = list_images(clean_folder(d), recursive->isChecked());
  const culling::CacheMap cache = engine.load_cache(_key_for(d));
  const bool ai_dup = chk_ai->isChecked();
  // Shared by the whole loop, so the question about embeddings is asked once at most.
  std::optional<bool> emb_on;
  int reused = 0;
  for (const QString& p : photos) {
    const culling::Result* r = cache.find(p);
    if (r && reusable(engine, *r, p, ai_dup, emb_on)) ++reused;
  }
  QString text = d + "\n" + QString::number(photos.size()) + " ảnh";
  if (reused > 0) text += " · " + QString::number(reused) + " ảnh đã phân tích lần trước (không phải quét lại)";
  folder_lbl->setText(text);
}

bool CullTab::scanning() const { return worker && worker->isRunning(); }

// Prepares a scan on the GUI thread and hands it to a worker. Given paths are scanned as they are;
// an empty list means the chosen folder. Results come back through _progress and _done, and a
// second call during a scan only reports that one is running.
void CullTab::run(const QStringList& paths) {
  if (scanning()) {
    emit status(QStringLiteral("Đang lọc ảnh – hãy đợi xong hoặc bấm Dừng."));
    return;
  }
  QStringList photos;
  QString key;
  const bool folder_scan = paths.isEmpty();
  if (!folder_scan) {
    photos = paths;
    // A given list has no folder to name it, so the key is made of its length and first path, as
    // in "tray|12|/photos/a.jpg".
    key = "tray|" + QString::number(paths.size()) + "|" + paths.front();
  } else {
    // Without a folder the user is asked for one; if it is still empty afterwards, the dialog was
    // cancelled.
    if (folder.isEmpty()) pick_folder();
    if (folder.isEmpty()) return;
    photos = list_images(clean_folder(folder), recursive->isChecked());
    key = _key_for(folder);
  }
  _cache_key = key;
  if (photos.isEmpty()) {
    prompts.information(this, QStringLiteral("Lọc ảnh"),
                        QStringLiteral("Không tìm thấy ảnh trong thư mục này.\n"
                                       "Hỗ trợ JPG, PNG, WEBP, TIFF và RAW (CR2, CR3, NEF, ARW, DNG…)."));
    return;
  }
  // Takes everything the scan needs by value, because the worker thread must not read widgets and
  // the settings may change while it runs.
  ScanInput in;
  in.paths = photos;
  in.key = key;
  in.opts = opts();
  // 94 percent becomes 0.94. With AI grouping off the limit is 1.01, above the 1.00 that the box
  // can reach at most.
  in.sim = chk_ai->isChecked() ? th_sim->value() / 100.0 : 1.01;
  in.engine = engine;

  _emb_failed = 0;  // counted again by this scan
  _update_model_hint();
  // The shown results belong to another source: they go now, so that no
  // action works on them while the new one is scanned.
  if (key != _decision_key) _clear_results();
  if (folder_scan) folder_lbl->setText(folder + "\n" + QString::number(photos.size()) + " ảnh");
  _results_root = folder_scan && recursive->isChecked() ? clean_folder(folder) : QString();

  // Manual verdicts of photos that are still listed survive, so a resumed
  // scan keeps the review work done so far.
  const QSet<QString> listed(photos.begin(), photos.end());
  // erase returns the iterator after the removed entry, so the loop advances on both branches.
  for (auto it = decision.begin(); it != decision.end();) it = listed.contains(it.key()) ? std::next(it) : decision.erase(it);

  _t0 = now_s();
  // Cleared so that the first progress report of this scan sets a new starting point for the time
  // estimate.
  _start_done.reset();
  // The former worker has ended, as scanning() was checked at the top; it is freed later by the
  // event loop.
  if (worker) worker->deleteLater();
  worker = new ui::common::Worker(
      [in](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) {
        // Only the copied input is captured, not the tab, so the scan has no access to widgets or
        // to the shown results.
        return job(in, progress, cancelled);
      },
      this);
  connect(worker, &ui::common::Worker::progress, this, &CullTab::_progress);
  connect(worker, &ui::common::Worker::done, this, [this, folder_scan](const std::any& d) {
    ui::common::guarded(this, "Lọc ảnh", [&] {
      _done(d);
      // The pointer form of any_cast yields null on another type instead of throwing.
      const ScanResult* r = std::any_cast<ScanResult>(&d);
      if (folder_scan && r && r->skipped > 0)
        folder_lbl->setText(folder + "\n" + QString::number(r->total) + " ảnh · " + QString::number(r->skipped) +
                            " ảnh đã phân tích lần trước (không phải quét lại)");
    });
  });
  connect(worker, &ui::common::Worker::failed, this, [this](const QString& text) {
    // The results shown before stay as they are; _idle brings the buttons back for another try.
    prompts.warning(this, QStringLiteral("Lỗi lọc ảnh"), text);
    _idle();
  });
  // Enabled before the focus moves to it, because a disabled button cannot take the focus.
  stop_btn->setEnabled(true);
  // The focus goes from the disabled button to "Dừng" beside it: left to
  // itself it would move on down the column and scroll the column after it.
  if (run_btn->hasFocus()) stop_btn->setFocus(Qt::OtherFocusReason);
  run_btn->setEnabled(false);
  worker->start();
  emit status("Đang lọc " + QString::number(photos.size()) + " ảnh…");
}

ScanResult CullTab::job(const ScanInput& in, const ui::common::ProgressFn& progress,
                        const ui::common::CancelledFn& cancelled) {
  // From here on the worker thread works with its input alone. Reusable records are taken from the
  // cache, the other photos are analysed on a pool, then the records are put in list order, saved
  // and grouped. An exception ends the scan through the worker's failed signal.
  const Engine& e = in.engine;
  const culling::CacheMap cache = e.load_cache(in.key);
  QHash<QString, culling::Result> got;
  QStringList todo, reused_paths;
  std::optional<bool> emb_on;
  for (const QString& p : in.paths) {
    const culling::Result* c = cache.find(p);
    if (c && reusable(e, *c, p, in.opts.ai_dup, emb_on)) {
      culling::Result r = *c;
      // The thresholds may have changed since the record was saved, so its verdict is worked out
      // anew from the stored measurements.
      e.classify(r, in.opts);
      got.insert(p, std::move(r));
      reused_paths << p;
    } else {
      todo << p;
    }
  }
  const int total = int(in.paths.size());
  const int reused = total - int(todo.size());
  // Sent even when nothing was reused, since _progress takes the first report as its starting
  // point. With 380 of 500 photos reused it reports 380 of 500.
  progress(reused, total);

  // The records got so far, in photo-list order.
  auto in_order = [&] {
    std::vector<culling::Result> part;
    for (const QString& p : in.paths) {
      const auto it = got.constFind(p);
      // Photos not yet finished are left out, so a partial or stopped scan gives a shorter list in
      // the same order.
      if (it != got.constEnd()) part.push_back(*it);
    }
    return part;
  };

  // Photos are analysed on a pool and their records taken as they finish; a
  // stop starts nothing new and drops what is still running.
  double last_save = now_s();
  int done = 0;
  std::optional<QString> face_failure;
  ScanResult out;
  // Each record comes with its thread's word on the face model.
  using Analysed = std::pair<culling::Result, QString>;
  // The first function runs on the pool's threads and just reads shared data. The second changes
  // got, done and out without a lock, so it must be run by one thread at a time.
  parallel::map(
      int(todo.size()),
      {pool_size(int(std::thread::hardware_concurrency())), parallel::Order::Completion, cancelled},
      [&](int k) {
        culling::Result r = e.analyze(todo[k], in.opts);
        // Asked on the thread that did the analysis, right after it.
        return Analysed(std::move(r), e.face_failure ? e.face_failure() : QString());
      },
      [&](int, Analysed a) {
        // Keeps the first real failure text: an unset or empty answer is overwritten by the next
        // one, a text is not.
        if (!face_failure || face_failure->isEmpty()) face_failure = a.second;
        culling::Result& r = a.first;
        // Counts each photo whose embedding failed but keeps the text of the first error only.
        if (!r.emb_error.isEmpty() && out.emb_failed++ == 0) out.emb_failure = r.emb_error;
        // Copied out first, because the record is moved into the map on the next line.
        const QString path = r.path;
        got.insert(path, std::move(r));
        ++done;
        progress(reused + done, total);
        if (now_s() - last_save > SAVE_EVERY_S) {
          // Saves the partial list, including the reused records, so that a later scan can
          // continue from it.
          e.save_cache(in.key, in_order());
          last_save = now_s();
        }
      });

  // A scan of cached photos only asks once, here.
  if (!face_failure && e.face_failure && !cancelled()) face_failure = e.face_failure();

  // A model that did not load is named on its own, not photo by photo.
  if (out.emb_failed > 0 && e.embeddings_failure && !e.embeddings_failure().isEmpty()) {
    out.emb_failed = 0;
    out.emb_failure.clear();
  }
  out.res = in_order();
  // Saved before the grouping, which changes the records according to the whole list and the
  // similarity limit; the cache keeps them as the analysis left them.
  e.save_cache(in.key, out.res);
  e.group_duplicates(out.res, MAX_DIST, WINDOW, in.sim);
  out.cancelled = cancelled();
  out.total = total;
  out.skipped = reused;
  out.reused = reused_paths;
  out.face_failure = face_failure;
  return out;
}

void CullTab::_progress(int a, int b) {
  // A maximum of 0 would turn the bar into a busy indicator.
  bar->setMaximum(std::max(b, 1));
  bar->setValue(a);
  // The first report covers the reused photos, which took next to no time. Count and clock start
  // from here, so they do not inflate the rate.
  if (!_start_done) {
    _start_done = a;
    _t0 = now_s();
    return;
  }
  const double elapsed = now_s() - _t0;
  const int n = a - *_start_done;
  // Waits for three photos and half a second before estimating, which also keeps the rate above
  // zero. Example: started at 380, now at 440 of 500 after 20 s gives 60 photos, 3 per second and
  // 20 s to go.
  if (n >= 3 && elapsed > 0.5) {
    const double rate = n / elapsed;
    const double remaining = (b - a) / rate;
    eta->setText(QStringLiteral("%1/%2 ảnh · %3 ảnh/giây · còn khoảng %4")
                     .arg(a)
                     .arg(b)
                     .arg(numeric::round_to(rate, 1), 0, 'f', 1)
                     .arg(_fmt_time(remaining)));
  } else {
    eta->setText(QStringLiteral("%1/%2 ảnh").arg(a).arg(b));
  }
}

// Only asks the worker to stop. The scan then returns what it has through _done, marked as
// cancelled, and the buttons change there.
void CullTab::stop() {
  if (!scanning()) return;
  worker->cancel();
  eta->setText(QStringLiteral("Đang dừng… (phần đã quét được giữ lại, bấm Bắt đầu để chạy tiếp)"));
}

void CullTab::_idle() {
  // Enabled first so that it can take the focus before the stop button is disabled, the reverse of
  // the order in run.
  run_btn->setEnabled(true);
  if (stop_btn->hasFocus()) run_btn->setFocus(Qt::OtherFocusReason);
  stop_btn->setEnabled(false);
}

void CullTab::_done(const std::any& d) {
  _idle();
  const ScanResult* r = std::any_cast<ScanResult>(&d);
  // The buttons are already back to idle here; a result of another type changes nothing else.
  if (!r) return;
  // Decisions of an earlier session come back for the photos whose record was
  // reused; the file then holds the decisions of this list only.
  _flush_decisions();
  // Switched only after the flush above, so that pending decisions are written under the key they
  // were made for.
  _decision_key = _cache_key;
  const QHash<QString, bool> stored = _load_decisions(_decision_key);
  for (const QString& p : r->reused) {
    const auto it = stored.constFind(p);
    // A verdict given in this session wins over the stored one. Photos that were analysed anew do
    // not get an old verdict back, as their record could not be reused.
    if (it != stored.constEnd() && !decision.contains(p)) decision.insert(p, *it);
  }
  // Differs when this session added verdicts or when stored ones no longer apply to the list.
  if (decision != stored) _decisions_changed();
  // Unset means the scan did not ask, so the earlier text stays; an empty text clears it.
  if (r->face_failure) _face_failure = *r->face_failure;
  _emb_failed = r->emb_failed;
  _emb_failure = r->emb_failure;
  _update_model_hint();
  results = r->res;
  const QString n = QString::number(results.size());
  QString text;
  if (r->cancelled) {
    text = "Đã dừng ở " + n + "/" + QString::number(r->total) +
           " ảnh. Bấm “Bắt đầu lọc” để chạy tiếp phần còn lại.";
  } else {
    // The time runs from the first progress report, because _progress resets _t0 there.
    text = "Xong " + n + "/" + QString::number(r->total) + " ảnh trong " + _fmt_time(now_s() - _t0);
    if (r->skipped != 0) text += " · " + QString::number(r->skipped) + " ảnh dùng lại kết quả lần trước";
  }
  if (r->emb_failed > 0) text += QStringLiteral(" · AI không so sánh được %1 ảnh").arg(r->emb_failed);
  eta->setText(text);
  _rebuild_filter();
  fill_table();
  update_summary();
  if (table->rowCount() > 0) {
    // Selecting the first row and focusing the table lets the user begin the review from the
    // keyboard.
    table->selectRow(0);
    table->setFocus();
  }
  emit status(text);
}

void CullTab::_clear_results() {
  // Must come first, while the key and the decisions still belong together; after the clearing
  // there would be nothing left to save.
  _flush_decisions();
  _decision_key.clear();
  results.clear();
  decision.clear();
  _results_root.clear();
  bar->reset();
  _rebuild_filter();
  fill_table();
  summary->clear();
}

// Applies changed settings to the records in memory without reading the photos again.
// Classification and grouping run in the same order as in job, and the manual verdicts in decision
// are left untouched. Before the first scan there are no results and it does nothing.
void CullTab::reclassify() {
  if (results.empty()) return;
  const culling::Options o = opts();
  for (culling::Result& r : results) engine.classify(r, o);
  // The same conversion as in run; the two must agree, or moving a setting and back would group
  // differently from the scan.
  const double sim = chk_ai->isChecked() ? th_sim->value() / 100.0 : 1.01;
  engine.group_duplicates(results, MAX_DIST, WINDOW, sim);
  // The verdicts may have changed, so the filter entries are rebuilt before the table is filled
  // from them.
  _rebuild_filter();
  fill_table();
  update_summary();
}

}  // namespace sievebench
