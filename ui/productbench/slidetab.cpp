// The slide tab's widgets and the actions that change what the next video is made of.
#include "productbench/slidetab.h"

#include "common/columns.h"
#include "common/gallery.h"
#include "common/guard.h"
#include "common/photos.h"
#include "common/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

namespace productbench {

using ui::common::guarded_status;

namespace {

// The label is shown and the id is kept as item data, where select_data() and spec() look for it.
void fill(QComboBox* box, const slideshow::Table& table) {
  for (const auto& [id, label] : table) box->addItem(label, id);
}

// findData() gives -1 for an id the box does not have; max() turns that into the first entry
// instead of an empty selection.
void select_data(QComboBox* box, const QString& id) { box->setCurrentIndex(std::max(box->findData(id), 0)); }

QPushButton* button(const QString& text, QBoxLayout* row) {
  auto* b = new QPushButton(text);
  row->addWidget(b);
  return b;
}

}  // namespace

// The state sits behind a shared pointer, so copies of this function object share one cache and
// the const call operator can still fill it.
SlideThumbs::SlideThumbs() : state_(std::make_shared<State>()) {}

// Draws one preset's thumbnail on the sample photo, or on an empty picture when there is none. The
// prepared photo depends on the fit mode alone, so presets with the same fit share it: twenty
// presets using two modes prepare the photo twice.
QImage SlideThumbs::operator()(const jsonio::Json& p) const {
  const std::optional<QString> demo = _demo_photo();
  const QFileInfo fi(demo.value_or(QString()));
  if (!demo || !fi.exists()) return slideshow::preview_frame_on(p, cv::Mat(), 72, 128);
  const QString id = fi.absoluteFilePath() + QLatin1Char('|') + QString::number(fi.lastModified().toMSecsSinceEpoch());
  // Another path or modification time means another photo, which makes all prepared pictures stale
  // at once.
  if (id != state_->photo) {
    state_->photo = id;
    state_->bases.clear();
  }
  const QString fit = jsonio::get_str(p, "fit");
  auto it = state_->bases.find(fit);
  if (it == state_->bases.end()) it = state_->bases.emplace(fit, slideshow::_frame_base(*demo, 72, 128, fit)).first;
  // 72 x 128 is the video's 9:16 at eight pixels per unit. It must agree with the size used for
  // the prepared picture and with the one build() gives the gallery.
  return slideshow::preview_frame_on(p, it->second, 72, 128);
}

// Path and modification time go into the key, so replacing or editing the sample photo gives a new
// one. Twelve hex digits of the hash keep it short and free of path characters.
QString slide_gallery_key(const std::optional<QString>& demo) {
  if (!demo) return QStringLiteral("slide_mau");
  const QFileInfo fi(*demo);
  const QByteArray id = (fi.absoluteFilePath() + QLatin1Char('|') +
                         QString::number(fi.lastModified().toMSecsSinceEpoch()))
                            .toUtf8();
  return QStringLiteral("slide_mau_") +
         QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(12));
}

SlideTab::SlideTab(GetPaths get_tray_paths, QWidget* parent)
    : SlideTab(std::move(get_tray_paths), Prompts(), parent) {}

SlideTab::SlideTab(GetPaths get_tray_paths_, Prompts prompts_, QWidget* parent)
    : QWidget(parent), get_tray_paths(std::move(get_tray_paths_)), prompts(std::move(prompts_)) {
  build();
}

void SlideTab::build() {
  QSplitter* split = tab_splitter(this);

  QWidget* left = nullptr;
  QVBoxLayout* lv = plain_pane(left);
  lv->addWidget(ui::common::title_label(QStringLiteral("Slide video dọc 9:16")));
  auto* sources = new QHBoxLayout;
  QPushButton* from_tray = button(QStringLiteral("Từ khay album"), sources);
  QPushButton* add_files = button(QStringLiteral("+ Ảnh"), sources);
  QPushButton* add_folder = button(QStringLiteral("+ Thư mục"), sources);
  sources->addStretch(1);
  lv->addLayout(sources);
  list = new ui::common::PhotoList(110);
  // Rows are not dragged; the order changes through the buttons and move().
  list->setDragEnabled(false);
  lv->addWidget(list, 1);
  auto* order = new QHBoxLayout;
  QPushButton* earlier = button(QStringLiteral("◀ Lên trước"), order);
  QPushButton* later = button(QStringLiteral("Ra sau ▶"), order);
  QPushButton* remove = button(QStringLiteral("Xoá"), order);
  QPushButton* clear = button(QStringLiteral("Xoá hết"), order);
  order->addStretch(1);
  lv->addLayout(order);

  QWidget* right = nullptr;
  QVBoxLayout* rv = plain_pane(right);
  // The title needs the count before the presets are moved into the gallery; afterwards the vector
  // must not be relied on.
  std::vector<jsonio::Json> presets = slideshow::presets();
  auto* lib = new QGroupBox(QStringLiteral("Mẫu slide (%1 mẫu) – bấm để dùng").arg(presets.size()));
  auto* libv = new QVBoxLayout(lib);
  gallery = new ui::common::PresetGallery(
      std::move(presets),
      SlideThumbs(),
      slide_gallery_key(_demo_photo()), QSize(72, 128));
  libv->addWidget(gallery);
  rv->addWidget(lib, 1);

  auto* settings = new QGroupBox(QStringLiteral("Thiết lập"));
  auto* form = new QFormLayout(settings);
  res = new QComboBox;
  // spec() reads the position, not the text: the first entry has to stay the 1080 x 1920 one.
  res->addItems({QStringLiteral("1080 × 1920 (Full HD)"), QStringLiteral("720 × 1280 (nhẹ)")});
  form->addRow(QStringLiteral("Độ phân giải"), res);
  per = new QDoubleSpinBox;
  // The box clamps to this range, also for values set by a preset: 12 would become 10.
  per->setRange(0.8, 10);
  per->setValue(2.5);
  per->setSuffix(QStringLiteral(" giây/ảnh"));
  form->addRow(QStringLiteral("Thời lượng"), per);
  trans = new QComboBox;
  fill(trans, slideshow::TRANSITIONS());
  select_data(trans, QStringLiteral("mix"));
  form->addRow(QStringLiteral("Chuyển cảnh"), trans);
  look = new QComboBox;
  fill(look, slideshow::LOOKS());
  form->addRow(QStringLiteral("Tông màu"), look);
  tstyle = new QComboBox;
  fill(tstyle, slideshow::TITLE_STYLES());
  form->addRow(QStringLiteral("Kiểu chữ mở đầu"), tstyle);
  kb = new QCheckBox(QStringLiteral("Hiệu ứng Ken Burns (zoom/trượt chậm)"));
  kb->setChecked(true);
  form->addRow(kb);
  fit = new QComboBox;
  // First the blurred background, then the crop: spec() and use_preset() both count on this order.
  fit->addItems({QStringLiteral("Ảnh ngang trên nền mờ"), QStringLiteral("Cắt kín khung")});
  form->addRow(QStringLiteral("Ảnh ngang"), fit);
  title = new QLineEdit(QStringLiteral("OUR WEDDING"));
  form->addRow(QStringLiteral("Tiêu đề mở đầu"), title);
  sub = new QLineEdit(QStringLiteral("Minh & Lan"));
  form->addRow(QStringLiteral("Dòng phụ"), sub);
  end = new QLineEdit(QStringLiteral("Orvan Album"));
  form->addRow(QStringLiteral("Chữ kết"), end);
  auto* music_row = new QHBoxLayout;
  music_lbl = new QLabel(QStringLiteral("Không nhạc"));
  // File names are shown as typed; with automatic detection, one containing tags could be rendered
  // as rich text.
  music_lbl->setTextFormat(Qt::PlainText);
  music_row->addWidget(music_lbl, 1);
  QPushButton* choose_music = button(QStringLiteral("Chọn nhạc…"), music_row);
  form->addRow(QStringLiteral("Nhạc nền"), music_row);
  rv->addWidget(settings);

  // The hint tells what was found while the tab was being built; installing ffmpeg later does not
  // change this text by itself.
  ffmpeg_hint = ui::common::hint(slideshow::ffmpeg_path()
                                     ? QStringLiteral("Đã tìm thấy ffmpeg: xuất MP4 H.264 kèm nhạc.")
                                     : QStringLiteral("Chưa có ffmpeg trong PATH: vẫn xuất được MP4 nhưng không kèm "
                                                      "nhạc. Cài ffmpeg để có nhạc."));
  rv->addWidget(ffmpeg_hint);
  rv->addStretch(0);

  // The settings scroll when the window is short (the gallery keeps one full
  // row); the video's button, its progress and its messages stay in view below.
  gallery->setMinimumHeight(190);
  auto* pane = new QWidget;
  auto* pv = new QVBoxLayout(pane);
  pv->setContentsMargins(0, 0, 0, 0);
  pv->addWidget(new ui::common::ScrollColumn(right), 1);
  auto* job = new QVBoxLayout;
  // The side margins follow those of the settings column, so the button lines up with it although
  // it lies outside the scrolling part.
  job->setContentsMargins(rv->contentsMargins().left(), 0, rv->contentsMargins().right(), 0);
  render_btn = new QPushButton(QStringLiteral("Xuất video"));
  render_btn->setObjectName(QStringLiteral("primary"));
  job->addWidget(render_btn);
  bar = new ui::common::ProgressRow;
  job->addWidget(bar);
  info = new QLabel;
  // Plain text again, because the messages contain paths and error texts.
  info->setTextFormat(Qt::PlainText);
  info->setWordWrap(true);
  job->addWidget(info);
  pv->addLayout(job);
  split->addWidget(left);
  split->addWidget(pane);
  split->setSizes({900, 380});

  connect(from_tray, &QPushButton::clicked, this, [this] {
    // The callback may be empty; the list then simply stays the same.
    guarded_status([this] { add(get_tray_paths ? get_tray_paths() : QStringList()); });
  });
  connect(add_files, &QPushButton::clicked, this, [this] {
    guarded_status([this] { add(pick_images(prompts, this, QString())); });
  });
  connect(add_folder, &QPushButton::clicked, this, [this] {
    guarded_status([this] { add(pick_folder_images(prompts, this)); });
  });
  // Dropped files take the same way as the buttons, so paths already listed are skipped here too.
  connect(list, &ui::common::PhotoList::files_dropped, this, &SlideTab::add);
  connect(earlier, &QPushButton::clicked, this, [this] { move(-1); });
  connect(later, &QPushButton::clicked, this, [this] { move(1); });
  connect(remove, &QPushButton::clicked, this, [this] { remove_sel(); });
  connect(clear, &QPushButton::clicked, this, [this] { list->set_paths({}); });
  connect(gallery, &ui::common::PresetGallery::picked, this, &SlideTab::use_preset);
  connect(choose_music, &QPushButton::clicked, this, [this] { pick_music(); });
  connect(render_btn, &QPushButton::clicked, this, [this] { render(); });
}

// Copies a preset into the widgets, from which spec() later reads; nothing is rendered yet.
// Resolution, texts and music are not part of it and keep the user's values.
void SlideTab::use_preset(const jsonio::Json& p) {
  guarded_status(
      [&] {
        // Without a duration in the preset the present one stays; the title colour below works the
        // same way.
        per->setValue(jsonio::get_num(p, "per_photo", per->value()));
        // An id the box does not know selects its first entry, through select_data(); the same
        // holds for look and title style.
        select_data(trans, jsonio::get_str(p, "transition"));
        kb->setChecked(jsonio::get_bool(p, "ken_burns"));
        // Anything other than “blur” counts as the cropped mode.
        fit->setCurrentIndex(jsonio::get_str(p, "fit") == QLatin1String("blur") ? 0 : 1);
        select_data(look, jsonio::get_str(p, "look"));
        select_data(tstyle, jsonio::get_str(p, "title_style"));
        tcolor = jsonio::get_str(p, "title_color", tcolor);
        emit status(QStringLiteral("Slide: dùng mẫu ") + jsonio::get_str(p, "id") + QStringLiteral(" – ") +
                    jsonio::get_str(p, "name"));
      },
      [this](const QString& text) { emit status(text); });
}

// Keeps the present order and appends new paths at the end: with a, b in the list, adding b, c
// gives a, b, c.
void SlideTab::add(const QStringList& paths) {
  guarded_status([&] {
    QStringList now = list->all_paths();
    const QSet<QString> held(now.cbegin(), now.cend());
    for (const QString& p : paths)
      if (!held.contains(p)) now << p;
    list->set_paths(now);
  });
}

void SlideTab::remove_sel() {
  guarded_status([this] {
    const QStringList sel = list->selected_paths();
    // Removal goes by path, not by row, and the remaining photos keep their order.
    const QSet<QString> gone(sel.cbegin(), sel.cend());
    QStringList keep;
    for (const QString& p : list->all_paths())
      if (!gone.contains(p)) keep << p;
    list->set_paths(keep);
  });
}

// Swaps the one selected photo with its neighbour, d being -1 or 1 from the buttons. With a, b, c
// and b selected, 1 gives a, c, b. Nothing happens with no selection or several photos selected.
void SlideTab::move(int d) {
  guarded_status([&] {
    QStringList paths = list->all_paths();
    const QStringList sel = list->selected_paths();
    if (sel.size() != 1) return;
    const int i = int(paths.indexOf(sel.first())), j = i + d;
    // No wrapping round: the first photo moved up gives j = -1 and stays, and so does the last one
    // moved down.
    if (i < 0 || j < 0 || j >= paths.size()) return;
    paths.swapItemsAt(i, j);
    list->set_paths(paths);
    // Makes the moved photo current again after the list is rebuilt, so repeated clicks can carry
    // it further.
    list->setCurrentRow(j);
  });
}

void SlideTab::pick_music() {
  guarded_status([this] {
    const QString path = prompts.open_file(this, QStringLiteral("Nhạc nền"), QString(),
                                           QStringLiteral("Âm thanh (*.mp3 *.m4a *.aac *.wav *.ogg)"));
    // Cancelling keeps the music chosen before.
    if (path.isEmpty()) return;
    music = path;
    // The label shows the bare name, while the full path in music is what spec() hands on.
    music_lbl->setText(QFileInfo(path).fileName());
  });
}

}  // namespace productbench
