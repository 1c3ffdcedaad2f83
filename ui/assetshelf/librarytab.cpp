// The library tab's frame: three panes (categories and filters | selection
// bar and grid | details) and their connections.
#include "assetshelf/librarytab.h"

#include "blocks/blocks.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "common/widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace assetshelf {

// The position in this list is also the id of the size button, so build() and _px() rely on its
// order. Built on the first call and shared afterwards.
const std::vector<std::pair<QString, int>>& SIZES() {
  static const std::vector<std::pair<QString, int>> sizes{
      {QStringLiteral("Nhỏ"), 120}, {QStringLiteral("Vừa"), 170}, {QStringLiteral("Lớn"), 230},
      {QStringLiteral("Rất lớn"), 320}};
  return sizes;
}

// These defaults are set here rather than in the header, which includes no blocks header and only
// forward-declares QMenu. The remaining defaults stand beside their members.
LibraryServices::LibraryServices()
    : time_styles([] { return blocks::TIME_STYLES(); }),
      sign_styles([] { return blocks::SIGN_STYLES(); }),
      save_png([](const QString& kind, const QString& style, const QString& key, const QString& ink,
                  const QString& acc) { return blocks::save_png(kind, style, key, ink, acc); }),
      run_menu([](QMenu& menu, const QPoint& at) { menu.exec(at); }) {}

// Uses the default services; the other constructor does all the work.
LibraryTab::LibraryTab(pagewright::DesignTab* design, GetProject get_project, GetStudio get_studio,
                       QWidget* parent)
    : LibraryTab(design, std::move(get_project), std::move(get_studio), LibraryServices(), parent) {}

LibraryTab::LibraryTab(pagewright::DesignTab* design, GetProject get_project, GetStudio get_studio,
                       LibraryServices services, QWidget* parent)
    : QWidget(parent),
      design(design),
      get_project(std::move(get_project)),
      get_studio(std::move(get_studio)),
      services(std::move(services)) {
  // In this body design, get_project, get_studio and services name the parameters, and the last
  // three have been moved from; the methods called below see the filled members.
  connect(ui::common::ThumbLoader::get(), &ui::common::ThumbLoader::ready, this, &LibraryTab::_thumb_ready);
  // Comes before the two calls after it because the widget pointers are null until build() has
  // run.
  build();
  take_design_defaults();
  connect_actions();
  _loaded = false;
}

namespace {

QLabel* plain_label(const QString& text = {}) {
  auto* l = new QLabel(text);
  // QLabel would otherwise guess the format, and the title and path labels show entry and group
  // names that could look like markup.
  l->setTextFormat(Qt::PlainText);
  return l;
}

// The id given here is what checkedId() later returns, so callers pass the index of the matching
// list entry.
QPushButton* check_button(const QString& text, QButtonGroup* group, int id, bool checked) {
  auto* b = new QPushButton(text);
  b->setCheckable(true);
  b->setChecked(checked);
  // The 16 pixels beyond the text width keep the caption readable when the pane is made narrow.
  b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 16);
  group->addButton(b, id);
  return b;
}

}  // namespace

// Creates the three panes from left to right and wires what needs only the tab itself. Widgets are
// made without a parent and get one from the layout or splitter they are added to. Controls are
// filled before they are connected, so the initial values cause no refresh.
void LibraryTab::build() {
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 6);
  auto* split = new QSplitter;
  root->addWidget(split);

  // Left: categories and filters.
  auto* left = new QWidget;
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  auto* head = plain_label(QStringLiteral("Thư viện"));
  head->setStyleSheet(QStringLiteral("font-size:15pt;font-weight:700"));
  lv->addWidget(head);
  tree = new QTreeWidget;
  tree->setHeaderHidden(true);
  tree->setColumnCount(2);
  // Without this the count column would take the spare width; it belongs to the label column, and
  // the counts stay as narrow as their numbers.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Reacts to the user choosing a category. _build_tree and _rebuild_keep block the tree's
  // signals, so they do not pass through here.
  connect(tree, &QTreeWidget::currentItemChanged, this, [this] { refresh(); });
  lv->addWidget(tree, 1);
  q = new QLineEdit;
  q->setPlaceholderText(QStringLiteral("Tìm tên · mã mẫu…"));
  connect(q, &QLineEdit::textChanged, this, [this] { refresh(); });
  lv->addWidget(q);
  auto* nrow = new QHBoxLayout;
  nrow->addWidget(plain_label(QStringLiteral("Số ảnh")));
  n = new QComboBox;
  // The number attached to each item is what refresh_grid reads: 0 means no restriction, 1 to 7 an
  // exact count and 8 that many or more.
  n->addItem(QStringLiteral("Tất cả"), 0);
  for (int i = 1; i <= 7; ++i) n->addItem(QString::number(i) + QStringLiteral(" ảnh"), i);
  n->addItem(QStringLiteral("8+ ảnh"), 8);
  connect(n, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  nrow->addWidget(n, 1);
  lv->addLayout(nrow);
  lv->addWidget(plain_label(QStringLiteral("Cỡ ô")));
  // Button groups are not widgets and no layout adopts them, so they are given the tab as their
  // parent.
  size_g = new QButtonGroup(this);
  auto* srow = new QHBoxLayout;
  // Index 1, the 170-pixel size, is checked at the start.
  for (int i = 0; i < int(SIZES().size()); ++i) srow->addWidget(check_button(SIZES()[i].first, size_g, i, i == 1));
  // Changing the size only resizes the existing items, so the selection and scroll content stay;
  // the grid is not rebuilt.
  connect(size_g, &QButtonGroup::idClicked, this, [this] { _resize_icons(); });
  lv->addLayout(srow);
  auto* bg_lbl = plain_label(QStringLiteral("Nền xem trước (chữ, thời gian, ký tên)"));
  bg_lbl->setWordWrap(true);
  lv->addWidget(bg_lbl);
  bg_g = new QButtonGroup(this);
  auto* brow = new QHBoxLayout;
  // This order is fixed by two other places: _apply_bg indexes its backgrounds by it, and both
  // _apply_bg and _show_detail treat id 1 as dark. The light one, id 2, starts checked.
  const QStringList bgs{QStringLiteral("Caro"), QStringLiteral("Tối"), QStringLiteral("Sáng")};
  for (int i = 0; i < bgs.size(); ++i) brow->addWidget(check_button(bgs[i], bg_g, i, i == 2));
  connect(bg_g, &QButtonGroup::idClicked, this, [this] { _apply_bg(); });
  lv->addLayout(brow);
  // The chosen size and background must read as chosen in either theme.
  left->setStyleSheet(QStringLiteral("QPushButton:checked{background:#3b3522;border:1px solid %1}")
                          .arg(ui::common::ACCENT.name()));
  b_trash = new QPushButton(QStringLiteral("🗑 Thùng rác"));
  lv->addWidget(b_trash);

  // Middle: selection bar, grid, hint.
  auto* mid = new QWidget;
  auto* mv = new QVBoxLayout(mid);
  mv->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  crumb = plain_label();
  crumb->setStyleSheet(QStringLiteral("font-size:11pt;font-weight:600"));
  // A label normally asks for the full width of its text; this lower minimum lets a long category
  // path be cut instead of widening the pane.
  crumb->setMinimumWidth(40);
  bar->addWidget(crumb, 1);
  sel_lbl = plain_label();
  bar->addWidget(sel_lbl);
  auto* b_all = new QPushButton(QStringLiteral("Chọn tất cả"));
  auto* b_none = new QPushButton(QStringLiteral("Bỏ chọn"));
  b_add_group = new QPushButton(QStringLiteral("Thêm vào nhóm…"));
  b_rm_group = new QPushButton(QStringLiteral("Bỏ khỏi nhóm"));
  b_hide = new QPushButton(QStringLiteral("Ẩn vào thùng rác"));
  // The first two buttons are local because they are connected to the grid right here; the other
  // three are members so that their handlers can be connected elsewhere.
  for (QPushButton* b : {b_all, b_none, b_add_group, b_rm_group, b_hide}) bar->addWidget(b);
  mv->addLayout(bar);
  grid = new QListWidget;
  grid->setViewMode(QListView::IconMode);
  // Icon mode would let items be dragged about; static movement keeps them in catalogue order.
  grid->setMovement(QListView::Static);
  grid->setResizeMode(QListView::Adjust);
  // Speeds up layout by measuring a single item, which is why each item gets the same size hint
  // from cell_size().
  grid->setUniformItemSizes(true);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setWordWrap(true);
  // Makes the grid emit a signal with the position instead of handling the right click itself.
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(b_all, &QPushButton::clicked, grid, &QListWidget::selectAll);
  connect(b_none, &QPushButton::clicked, grid, &QListWidget::clearSelection);
  connect(grid, &QListWidget::itemSelectionChanged, this, [this] {
    // The label goes empty, not to "0", when nothing is selected.
    const int k = int(grid->selectedItems().size());
    sel_lbl->setText(k > 0 ? QString::number(k) + QStringLiteral(" đã chọn  ") : QString());
  });
  mv->addWidget(grid, 1);
  mv->addWidget(ui::common::hint(
      QStringLiteral("Bấm đúp = áp vào tờ đang mở · Ctrl/Shift để chọn nhiều · chuột phải để thêm nhóm / ẩn.")));

  // Right: details.
  auto* right = new QWidget;
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  preview = new QLabel;
  preview->setAlignment(Qt::AlignCenter);
  preview->setMinimumHeight(260);
  preview->setStyleSheet(QStringLiteral("background:#17181b;border-radius:8px"));
  rv->addWidget(preview);
  title = plain_label();
  title->setStyleSheet(QStringLiteral("font-size:12pt;font-weight:700"));
  title->setWordWrap(true);
  rv->addWidget(title);
  info = new QLabel;
  info->setWordWrap(true);
  // _show_detail writes an HTML table into this label, so whatever goes in has to be escaped
  // there.
  info->setTextFormat(Qt::RichText);
  rv->addWidget(info);
  b_apply = new QPushButton(QStringLiteral("Áp dụng vào tờ đang mở"));
  b_apply->setObjectName(QStringLiteral("primary"));
  rv->addWidget(b_apply);
  b_new = new QPushButton(QStringLiteral("Thêm thành tờ mới vào dự án"));
  rv->addWidget(b_new);
  b_fav = new QPushButton(QStringLiteral("★ Yêu thích"));
  rv->addWidget(b_fav);
  rv->addStretch();

  split->addWidget(left);
  split->addWidget(mid);
  split->addWidget(right);
  // Follows the order of the addWidget calls. When the real width differs from the sum, 1560, the
  // splitter shares it out in proportion.
  split->setSizes({260, 980, 320});
}

// refresh() hands this to guarded_status, so its error text reaches the status signal with a
// common prefix rather than a dialog.
void LibraryTab::report(const QString& text) { emit status(QStringLiteral("Không tải được thư viện: ") + text); }

}  // namespace assetshelf
