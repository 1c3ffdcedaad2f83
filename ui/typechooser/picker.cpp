// The font picker.
#include "typechooser/typechooser.h"

#include "common/guard.h"
#include "common/prompts.h"
#include "support/paths.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace typechooser {
namespace {

// Keeps the font list, its filters and the preview strip in step, with the file path in an entry's
// PATH_ROLE data as the font's identity. _fill_groups builds the group filter and refill rebuilds
// the list from the catalogue; both block the signals of the box they fill, so a rebuild is not
// mistaken for a choice. A change of the current entry outside a rebuild goes through _picked,
// which redraws the preview and emits font_changed. data_path reads an entry's path, and an empty
// result stands for the default font, also for a negative index.
QString data_path(const QComboBox* combo, int index) {
  if (index < 0) return {};
  const QVariant v = combo->itemData(index, PATH_ROLE);
  return v.isValid() ? v.toString() : QString();
}

}  // namespace

FontPicker::FontPicker(QWidget* parent, Dialogs dialogs) : QWidget(parent), dialogs_(std::move(dialogs)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(3);
  auto* row = new QHBoxLayout;

  group = new QComboBox(this);
  group->setToolTip("Lọc phông theo nhóm");
  vn = new QCheckBox("Có dấu Việt", this);
  vn->setToolTip("Chỉ hiện phông gõ được đủ dấu tiếng Việt (ệ, ắ, ữ, đ, ư…)");
  vn->setChecked(true);
  auto* add = new QPushButton("+ Phông…", this);
  add->setToolTip("Thêm phông .ttf/.otf từ máy vào Orvan Album");
  connect(add, &QPushButton::clicked, this, [this] { ui::common::guarded(this, "Phông chữ", [this] { add_fonts(); }); });

  lay->addWidget(group);

  combo = new QComboBox(this);
  combo->setEditable(true);
  // Text typed to search must not become an entry, since it would have no path.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMaxVisibleItems(14);
  combo->setItemDelegate(new FontDelegate(combo));
  combo->lineEdit()->setPlaceholderText("Gõ để tìm phông…");
  // The completer searches the combo's own model, so it follows each refill without being set up
  // again.
  auto* completer = new QCompleter(combo->model(), combo);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  combo->setCompleter(completer);
  lay->addWidget(combo);

  preview = new QLabel(this);
  preview->setFixedHeight(46);
  // The ignored width keeps the pixmap from setting the label's width; otherwise a sample drawn
  // for a wide picker would stop it from narrowing again.
  preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The text colour keeps the failure and default texts readable in the light theme too.
  preview->setStyleSheet("background:#141518; border-radius:5px; color:#e8e6e3;");
  lay->addWidget(preview);

  count = new QLabel(this);
  count->setStyleSheet("color:#77746d; font-size:8pt;");
  row->addWidget(count, 1);
  row->addWidget(vn);
  row->addWidget(add);
  lay->addLayout(row);

  for (QComboBox* c : {group, combo}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(10);
  }
  combo->view()->setMinimumWidth(330);

  _sample = SAMPLE;
  _fill_groups();
  connect(group, &QComboBox::currentIndexChanged, this, [this](int) { refill(); });
  connect(vn, &QCheckBox::toggled, this, [this](bool) { refill(); });
  connect(combo, &QComboBox::currentIndexChanged, this, [this](int i) { _picked(i); });
  refill();
}

void FontPicker::_fill_groups() {
  const QString remembered = group->currentText();
  const QSignalBlocker block(group);
  group->clear();
  group->addItem(ALL);
  const std::vector<paths::FontRecord> records = paths::font_catalog();
  for (const QString& name : paths::font_groups()) {
    // This counts the whole group, whatever the Vietnamese filter hides. The plain name goes into
    // the item data because refill compares that, not the shown text, with a record's group.
    const auto n = std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.group == name; });
    group->addItem(QString("%1 (%2)").arg(name).arg(n), name);
  }
  group->setCurrentIndex(std::max(0, group->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

void FontPicker::refill(const std::optional<QString>& keep_arg) {
  // Read before the list is cleared, since clearing loses the current entry. An empty keep_arg
  // asks for the default font, while no argument keeps the current path.
  const QString keep = keep_arg ? *keep_arg : data_path(combo, combo->currentIndex());
  const QVariant group_data = group->currentData();
  const QString wanted_group = group_data.isValid() ? group_data.toString() : QString();
  const bool only_vn = vn->isChecked();
  {
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem("(Mặc định)", QString());
    int listed = 0;
    for (const paths::FontRecord& r : paths::font_catalog()) {
      if (!wanted_group.isEmpty() && r.group != wanted_group) continue;
      if (only_vn && r.vn == false) continue;
      combo->addItem(r.name, r.path);
      ++listed;
    }
    // The default entry and a kept font added below are not part of this number.
    count->setText(QString("%1 phông").arg(listed));
    // With five fonts listed, entries 0 to 5 exist. A kept path that is not among them gives -1,
    // is added as entry 6 and becomes current.
    int index = keep.isEmpty() ? 0 : combo->findData(keep, PATH_ROLE, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !keep.isEmpty()) {
      // Without a catalogue name: the file's own name, never its folders.
      QString name = keep.mid(std::max(keep.lastIndexOf('\\'), keep.lastIndexOf('/')) + 1);
      for (const paths::FontRecord& r : paths::font_catalog())
        if (r.path == keep) {
          name = r.name;
          break;
        }
      combo->addItem(name, keep);
      index = combo->count() - 1;
    }
    combo->setCurrentIndex(std::max(0, index));
  }
  // The blocker kept _picked from running, so the preview is redrawn here.
  _show_preview();
}

void FontPicker::set_sample(const QString& text) {
  static const QRegularExpression space("\\s+");
  const QString one_line = text.split(space, Qt::SkipEmptyParts).join(' ').left(40);
  _sample = one_line.isEmpty() ? SAMPLE : one_line;
  _show_preview();
}

void FontPicker::_show_preview() {
  const QString path = data_path(combo, combo->currentIndex());
  if (path.isEmpty()) {
    preview->setText("  Phông mặc định");
    return;
  }
  // The floor of 120 covers a label that is still very narrow; resizeEvent draws the sample again
  // at the new width.
  const int w = std::max(preview->width() - 8, 120);
  if (const auto pm = sample_pixmap(path, _sample, w, 42))
    preview->setPixmap(*pm);
  else
    preview->setText("  Không đọc được phông này");
}

void FontPicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _show_preview();
}

void FontPicker::_picked(int index) {
  _show_preview();
  emit font_changed(data_path(combo, index));
}

void FontPicker::add_fonts() {
  const QStringList files =
      dialogs_.choose_fonts
          ? dialogs_.choose_fonts(this)
          : ui::common::Prompts().open_files(this, "Thêm phông chữ", QString(), "Phông chữ (*.ttf *.otf *.ttc)");
  if (files.isEmpty()) return;
  const int added = paths::add_user_fonts(files);
  _fill_groups();
  const int mine = group->findData(QString::fromUtf8(paths::USER_FONT_GROUP));
  // Changing the index refills through the signal, but setting the index it already has does not.
  // The explicit refill below makes sure that the new fonts are listed in either case.
  if (mine >= 0) group->setCurrentIndex(mine);
  refill();
  const QString text = QString("Đã thêm %1 phông vào nhóm “%2”.\n(Lưu tại %3)")
                           .arg(added)
                           .arg(QString::fromUtf8(paths::USER_FONT_GROUP), paths::USER_FONTS());
  if (dialogs_.inform) dialogs_.inform(this, text);
  else ui::common::Prompts().information(this, "Phông chữ", text);
}

}  // namespace typechooser
