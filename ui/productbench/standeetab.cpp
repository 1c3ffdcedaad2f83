// The standee tab's widgets, its form and the copy of the form into the record.
#include "productbench/standeetab.h"

#include "common/columns.h"
#include "common/gallery.h"
#include "common/guard.h"
#include "common/widgets.h"

#include <QColor>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace productbench {

using ui::common::guarded_status;

StandeeTab::StandeeTab(GetPhoto get_selected_photo, QWidget* parent)
    : StandeeTab(std::move(get_selected_photo), Prompts(), parent) {}

// Nothing is drawn here; the first preview comes from showEvent.
StandeeTab::StandeeTab(GetPhoto get_selected_photo_, Prompts prompts_, QWidget* parent)
    : QWidget(parent), get_selected_photo(std::move(get_selected_photo_)), prompts(std::move(prompts_)) {
  build();
}

// Creates the widgets with the values of spec and connects the edit signals last, so that filling
// the form does not start the preview timer.
void StandeeTab::build() {
  QSplitter* split = tab_splitter(this);

  // The form scrolls when the window is short; the note and the export
  // buttons stay in view below it.
  auto* scroll = new ui::common::ScrollColumn;
  scroll->setMinimumWidth(360);
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  auto* pane = new QWidget;
  auto* pane_v = new QVBoxLayout(pane);
  pane_v->setContentsMargins(0, 0, 0, 0);
  pane_v->addWidget(scroll, 1);
  split->addWidget(pane);

  col->addWidget(ui::common::title_label(QStringLiteral("Standee / bảng chào")));

  std::vector<jsonio::Json> presets = standee::presets();
  // The count is read here, before the vector is moved into the gallery below.
  auto* lib = new QGroupBox(QStringLiteral("Thư viện mẫu (%1 mẫu) – bấm để dùng").arg(presets.size()));
  auto* libv = new QVBoxLayout(lib);
  gallery = new ui::common::PresetGallery(std::move(presets), &StandeeTab::_preset_thumb,
                                          QStringLiteral("standee_mau"), QSize(78, 208));
  connect(gallery, &ui::common::PresetGallery::picked, this, &StandeeTab::use_preset);
  libv->addWidget(gallery);
  col->addWidget(lib);

  auto* box = new QGroupBox(QStringLiteral("Mẫu"));
  auto* form = new QFormLayout(box);
  tpl = new QComboBox;
  // The label is what the user sees; the id goes along as item data, which _sync reads back and
  // use_preset searches.
  for (const auto& [id, label] : standee::TEMPLATES()) tpl->addItem(label, id);
  form->addRow(QStringLiteral("Mẫu"), tpl);
  size = new QComboBox;
  // Sizes carry no item data: the text itself is the value that _sync stores in spec.size.
  for (const auto& entry : standee::SIZES()) size->addItem(entry.first);
  form->addRow(QStringLiteral("Kích thước"), size);
  auto* photo_row = new QHBoxLayout;
  auto* from_tray = new QPushButton(QStringLiteral("Ảnh từ khay"));
  connect(from_tray, &QPushButton::clicked, this, &StandeeTab::photo_from_tray);
  auto* from_file = new QPushButton(QStringLiteral("Ảnh từ máy…"));
  connect(from_file, &QPushButton::clicked, this, &StandeeTab::photo_from_file);
  photo_row->addWidget(from_tray);
  photo_row->addWidget(from_file);
  form->addRow(QStringLiteral("Ảnh"), photo_row);
  title = new QLineEdit(spec.title);
  form->addRow(QStringLiteral("Tiêu đề"), title);
  subtitle = new QLineEdit(spec.subtitle);
  // The doubled && shows as one ampersand; a single one would mark a shortcut key.
  form->addRow(QStringLiteral("Cô dâu && chú rể"), subtitle);
  date = new QLineEdit(spec.date);
  form->addRow(QStringLiteral("Ngày"), date);
  place = new QLineEdit(spec.place);
  form->addRow(QStringLiteral("Địa điểm"), place);
  // One lyric line per text line; _sync splits them again.
  lyrics = new QPlainTextEdit(spec.lyrics.join(QLatin1Char('\n')));
  lyrics->setFixedHeight(150);
  form->addRow(QStringLiteral("Lời (Now Playing)"), lyrics);
  auto* colour_row = new QHBoxLayout;
  bg_btn = new QPushButton(QStringLiteral("Màu nền"));
  connect(bg_btn, &QPushButton::clicked, this, [this] { pick_color(QStringLiteral("bg")); });
  ac_btn = new QPushButton(QStringLiteral("Màu chữ"));
  connect(ac_btn, &QPushButton::clicked, this, [this] { pick_color(QStringLiteral("accent")); });
  colour_row->addWidget(bg_btn);
  colour_row->addWidget(ac_btn);
  form->addRow(colour_row);
  dpi = new QSpinBox;
  // The box starts at 100 and its value reaches spec.dpi through _sync. It has no link to the
  // preview timer, since the preview is drawn at a fixed width.
  dpi->setRange(50, 300);
  dpi->setValue(100);
  form->addRow(QStringLiteral("DPI in"), dpi);
  col->addWidget(box);

  col->addStretch(1);
  scroll->set_content(column);
  // Below the scrolling form, with the form's side margins.
  auto* foot = new QVBoxLayout;
  foot->setContentsMargins(col->contentsMargins().left(), 0, col->contentsMargins().right(), 0);
  pane_v->addLayout(foot);
  foot->addWidget(ui::common::hint(
      QStringLiteral("Lời bài hát mặc định là đoạn viết mới. Nếu dùng lời bài hát có bản quyền, studio tự điền và "
                     "tự chịu trách nhiệm.")));
  auto* export_row = new QHBoxLayout;
  auto* jpg = new QPushButton(QStringLiteral("Xuất JPG"));
  jpg->setObjectName(QStringLiteral("primary"));
  connect(jpg, &QPushButton::clicked, this, [this] { export_(QStringLiteral("jpg")); });
  auto* pdf = new QPushButton(QStringLiteral("Xuất PDF"));
  connect(pdf, &QPushButton::clicked, this, [this] { export_(QStringLiteral("pdf")); });
  export_row->addWidget(jpg);
  export_row->addWidget(pdf);
  foot->addLayout(export_row);

  preview = _preview_label();
  split->addWidget(preview);
  split->setSizes({380, 900});

  _timer = new QTimer(this);
  // Starting a running timer again restarts its interval, so quick edits end in one render:
  // keystrokes at 0, 100 and 200 ms draw once, at about 450 ms.
  _timer->setSingleShot(true);
  _timer->setInterval(250);
  connect(_timer, &QTimer::timeout, this, &StandeeTab::render);

  const auto restart = [this] { _timer->start(); };
  for (QLineEdit* e : {title, subtitle, date, place}) connect(e, &QLineEdit::textChanged, this, restart);
  connect(lyrics, &QPlainTextEdit::textChanged, this, restart);
  connect(tpl, &QComboBox::currentIndexChanged, this, restart);
  connect(size, &QComboBox::currentIndexChanged, this, restart);
  _colors();
}

void StandeeTab::_colors() {
  // Picks black or white lettering by the lightness of the background: #ffffff has 255 and gets
  // black, #202020 has 32 and gets white. Exactly 128 still gets white.
  const auto paint = [](QPushButton* b, const QString& colour) {
    const QString ink = QColor(colour).lightness() > 128 ? QStringLiteral("#000") : QStringLiteral("#fff");
    b->setStyleSheet(QStringLiteral("background:") + colour + QStringLiteral("; color:") + ink + QLatin1Char(';'));
  };
  paint(bg_btn, spec.bg);
  paint(ac_btn, spec.accent);
}

void StandeeTab::pick_color(const QString& which) {
  guarded_status([&] {
    // A reference into spec, so the assignment below changes the record directly. A value of which
    // other than "bg" means the accent.
    QString& field = which == QLatin1String("bg") ? spec.bg : spec.accent;
    const std::optional<QColor> c = prompts.pick_color(this, QString(), QColor(field));
    // No choice or an invalid colour leaves the record and the buttons as they were.
    if (!c || !c->isValid()) return;
    // name() gives the #rrggbb form, the text that _colors puts into the style sheets.
    field = c->name();
    _colors();
    _timer->start();
  });
}

void StandeeTab::photo_from_tray() {
  guarded_status([this] {
    // Calling an empty std::function would throw, so a tab without a tray callback behaves as if
    // no photo were selected.
    const QString path = get_selected_photo ? get_selected_photo() : QString();
    if (path.isEmpty()) {
      prompts.information(this, QStringLiteral("Standee"),
                          QStringLiteral("Chọn một ảnh trong khay (tab Thiết kế album) trước."));
      return;
    }
    // No form field holds the photo, so _sync leaves this path alone and it stays until another
    // photo is chosen.
    spec.photo = path;
    _timer->start();
  });
}

void StandeeTab::photo_from_file() {
  guarded_status([this] {
    const QStringList files = pick_images(prompts, this, QStringLiteral("Ảnh cho standee"));
    if (files.isEmpty()) return;
    // The record holds one photo, so further files of a multiple selection are ignored.
    spec.photo = files.first();
    _timer->start();
  });
}

// Copies the form into spec; render and export_ call it first because edits change only the
// widgets. Photo and colours are not touched, since their pickers write to spec directly.
void StandeeTab::_sync() {
  spec.template_ = tpl->currentData().toString();
  spec.size = size->currentText();
  spec.title = title->text();
  spec.subtitle = subtitle->text();
  spec.date = date->text();
  spec.place = place->text();
  QStringList lines;
  for (const QString& line : lyrics->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) lines << line;
  spec.lyrics = lines;
  spec.dpi = dpi->value();
}

// Each showing of the tab draws again through the timer, which also brings the first preview after
// construction. Going through the timer merges this draw with one that an edit has just requested.
void StandeeTab::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  _timer->start();
}

}  // namespace productbench
