/*
 * Shows photos as a grid of thumbnails that can be dragged, reordered and filtered. Each list item
 * carries its path in Qt::UserRole, and index_ leads from a path back to its items, so a thumbnail
 * that arrives late finds them. The tray keeps the order in paths_ and tells the marks before the
 * list, because items ask the marks for icon and tooltip while they are being made. Setting the
 * tray's paths emits nothing, while adding, removing and reordering emit changed.
 */
#include "common/photos.h"

#include "common/mime.h"
#include "common/photomarks.h"
#include "common/pickers.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "common/wraplabel.h"
#include "support/paths.h"

#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace ui::common {

namespace {

// Photo files among dropped local paths; folders give their photos.
QStringList photo_files(const QStringList& paths) {
  // A folder's photos take its place in the drop order; paths that are neither folders nor images
  // are left out.
  QStringList out;
  for (const QString& p : paths) {
    const QFileInfo fi(p);
    if (fi.isDir())
      out << paths::list_images(p);
    else if (paths::is_image_file(p))
      out << p;
  }
  return out;
}

// Own items are taken only by a reorderable list; a drag from elsewhere must
// carry photos.
void answer_drag(QDragMoveEvent* e, const QObject* list, bool reorderable) {
  // The list's own drags carry photos as well, so for them the MIME data says nothing and only
  // reorderable decides.
  const bool own = e->source() == list;
  if (own ? reorderable : mime_has_photos(e->mimeData()))
    e->acceptProposedAction();
  else
    e->ignore();
}

// Fits the picture into a transparent square, so that icons of all shapes have one size. A 400 x
// 200 thumbnail at px 110 becomes 110 x 55, drawn at y 27.
QPixmap letterbox(const QPixmap& pm, int px) {
  QPixmap canvas(px, px);
  canvas.fill(Qt::transparent);
  if (pm.isNull()) return canvas;
  const QPixmap s = pm.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter p(&canvas);
  p.drawPixmap((px - s.width()) / 2, (px - s.height()) / 2, s);
  return canvas;
}

// The icon with the use mark of a photo placed n times (a check for one).
QPixmap use_mark(const QPixmap& icon, int n) {
  // Painting detaches this copy, so the pixmap passed in stays without a mark.
  QPixmap pm = icon;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // On a 110 pixel icon the badge is 22 across, starts at x 86 and has a 13 pixel font.
  const int d = std::max(16, pm.width() / 5);
  const QRect badge(pm.width() - d - 2, 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(ACCENT);
  p.drawEllipse(badge);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(std::max(8, d * 6 / 10));
  p.setFont(f);
  p.setPen(QColor(0x1b, 0x1b, 0x1b));
  p.drawText(badge, Qt::AlignCenter, n == 1 ? QStringLiteral("✓") : QString::number(n));
  return pm;
}

}  // namespace

// ---------------------------------------------------------------- PhotoList

PhotoList::PhotoList(int icon_size, QWidget* parent) : QListWidget(parent), icon_px_(std::max(16, icon_size)) {
  setViewMode(QListView::IconMode);
  setIconSize(QSize(icon_px_, icon_px_));
  // The extra 14 and 26 pixels leave room around the icon and for the file name under it.
  setGridSize(QSize(icon_px_ + 14, icon_px_ + 26));
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setWrapping(true);
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideMiddle);
  setWordWrap(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  // Static movement switches drops off on the viewport, where Qt delivers them.
  viewport()->setAcceptDrops(true);

  placeholder_ = QPixmap(icon_px_, icon_px_);
  placeholder_.fill(Qt::transparent);
  {
    QPainter p(&placeholder_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x3c, 0x42));
    const int m = icon_px_ / 10;
    p.drawRoundedRect(QRect(m, m, icon_px_ - 2 * m, icon_px_ - 2 * m), 6, 6);
  }
  connect(ThumbLoader::get(), &ThumbLoader::ready, this, &PhotoList::thumb_ready);
}

void PhotoList::set_decorator(std::function<QPixmap(const QString&, const QPixmap&)> fn) {
  decorator_ = std::move(fn);
  refresh_icons();
}

// Takes the thumbnail if there is one, else the list's own scaled copy, else the placeholder. The
// decorator comes last and its result is not kept in boxed_, so marks can change without the
// picture being scaled again.
QIcon PhotoList::icon_for(const QString& path, const QPixmap& thumb) {
  QPixmap pm = placeholder_;
  if (!thumb.isNull()) {
    auto& box = boxed_[path];
    // cacheKey differs when the pixmap's content does, so the smooth scaling runs once per
    // thumbnail and not at every refresh.
    if (box.second.isNull() || box.first != thumb.cacheKey()) box = {thumb.cacheKey(), letterbox(thumb, icon_px_)};
    pm = box.second;
  } else if (auto kept = boxed_.constFind(path); kept != boxed_.constEnd() && !kept->second.isNull()) {
    pm = kept->second;  // the shared cache dropped it; the list's own copy still shows
  }
  if (decorator_) pm = decorator_(path, pm);
  return QIcon(pm);
}

void PhotoList::set_tooltips(std::function<QString(const QString&)> fn) {
  tooltips_ = std::move(fn);
  refresh_icons();
}

QListWidgetItem* PhotoList::make_item(const QString& path) {
  auto* item = new QListWidgetItem(QFileInfo(path).fileName());
  item->setData(Qt::UserRole, path);
  item->setToolTip(tooltips_ ? tooltips_(path) : path);
  // A null pixmap here leaves an older copy or the placeholder in the icon until thumb_ready
  // brings the picture. The size is at least that of the icon, so large icons do not have to be
  // scaled up from the default size.
  const QPixmap pm = ThumbLoader::get()->request(path, std::max(ThumbLoader::DEFAULT_SIZE, icon_px_));
  item->setIcon(icon_for(path, pm));
  return item;
}

void PhotoList::set_paths(const QStringList& paths) {
  setUpdatesEnabled(false);
  clear();
  index_.clear();
  const QSet<QString> keep(paths.cbegin(), paths.cend());
  // Only the scaled copies of photos that leave are dropped. A reorder passes the same paths and
  // so reuses them all.
  boxed_.removeIf([&keep](const auto& it) { return !keep.contains(it.key()); });
  append_paths(paths);
  setUpdatesEnabled(true);
}

void PhotoList::append_paths(const QStringList& paths) {
  for (const QString& p : paths) {
    QListWidgetItem* it = make_item(p);
    addItem(it);
    // The index exists only once the item is in the list, hence after addItem. A persistent index
    // follows its item when rows shift and turns invalid when the item is removed, so it cannot
    // dangle as a pointer would. There may be several per path, since this list accepts
    // duplicates.
    index_[p].append(QPersistentModelIndex(indexFromItem(it)));
  }
}

QStringList PhotoList::all_paths() const {
  QStringList out;
  out.reserve(count());
  for (int i = 0; i < count(); ++i) out << item(i)->data(Qt::UserRole).toString();
  return out;
}

QStringList PhotoList::selected_paths() const {
  QStringList out;
  // Goes by row, because selectedItems promises no order; hidden items count too if they are
  // selected.
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) out << item(i)->data(Qt::UserRole).toString();
  return out;
}

void PhotoList::refresh_icons() {
  const auto& cache = ThumbLoader::get()->cache();
  for (int i = 0; i < count(); ++i) {
    const QString p = item(i)->data(Qt::UserRole).toString();
    // Only reads the cache and requests nothing; a photo not in it falls back inside icon_for.
    item(i)->setIcon(icon_for(p, cache.value(p)));
    item(i)->setToolTip(tooltips_ ? tooltips_(p) : p);
  }
}

void PhotoList::refresh_icons(const QSet<QString>& paths) {
  const auto& cache = ThumbLoader::get()->cache();
  for (const QString& p : paths) {
    // Looking up index_ keeps the cost to the paths given, however long the list is.
    auto found = index_.constFind(p);
    if (found == index_.constEnd()) continue;
    for (const QPersistentModelIndex& i : *found) {
      QListWidgetItem* it = i.isValid() ? itemFromIndex(i) : nullptr;
      if (!it || it->data(Qt::UserRole).toString() != p) continue;
      it->setIcon(icon_for(p, cache.value(p)));
      it->setToolTip(tooltips_ ? tooltips_(p) : p);
    }
  }
}

void PhotoList::reload(const QSet<QString>& paths) {
  for (const QString& p : paths) {
    // The own copy has to go before the icons are refreshed, or icon_for would keep showing the
    // old picture whenever the cache has none.
    boxed_.remove(p);
    ThumbLoader::get()->request(p, std::max(ThumbLoader::DEFAULT_SIZE, icon_px_));
  }
  refresh_icons(paths);
}

void PhotoList::thumb_ready(const QString& path, const QPixmap& pm) {
  auto found = index_.find(path);
  if (found == index_.end()) return;
  QIcon icon;
  QList<QPersistentModelIndex>& live = *found;
  // Removed items leave invalid indexes behind; they are cleared here, and the whole entry goes
  // below when none is left.
  live.removeIf([](const QPersistentModelIndex& i) { return !i.isValid(); });
  for (const QPersistentModelIndex& i : std::as_const(live)) {
    QListWidgetItem* it = itemFromIndex(i);
    if (!it || it->data(Qt::UserRole).toString() != path) continue;
    // Made at the first live item and shared by the rest, so the decorator runs once per
    // thumbnail.
    if (icon.isNull()) icon = icon_for(path, pm);
    it->setIcon(icon);
  }
  if (live.isEmpty()) index_.erase(found);
}

QStringList PhotoList::mimeTypes() const { return {MIME_PHOTOS, QStringLiteral("text/uri-list")}; }

QMimeData* PhotoList::mimeData(const QList<QListWidgetItem*>& items) const {
  QList<QListWidgetItem*> sorted = items;
  // Puts the paths in the order seen in the list, whatever order the selection has.
  std::sort(sorted.begin(), sorted.end(),
            [this](QListWidgetItem* a, QListWidgetItem* b) { return row(a) < row(b); });
  QStringList ps;
  for (QListWidgetItem* it : sorted) ps << it->data(Qt::UserRole).toString();
  return photo_mime_data(ps);
}

void PhotoList::startDrag(Qt::DropActions) {
  QList<QListWidgetItem*> items = selectedItems();
  if (items.isEmpty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mimeData(items));
  // The current item gives the drag picture if it is selected; otherwise the first selected one
  // does.
  QListWidgetItem* lead = currentItem() && currentItem()->isSelected() ? currentItem() : items.first();
  const QPixmap pm = lead->icon().pixmap(iconSize() / 2);
  if (!pm.isNull()) drag->setPixmap(pm);
  // Copy only: the list keeps its items, and a file manager may not move the photos away.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void PhotoList::dragEnterEvent(QDragEnterEvent* e) { answer_drag(e, this, reorderable_); }

void PhotoList::dragMoveEvent(QDragMoveEvent* e) { answer_drag(e, this, reorderable_); }

// The target is a row of the list as it stands, with count() for the end. Selected rows above it
// move away, so they are subtracted: for A B C D with A and C selected and target 3, before is 2,
// at is 1 and the result is B A C D.
bool PhotoList::move_selected_to(int target) {
  const QStringList all = all_paths();
  target = std::clamp(target, 0, int(all.size()));
  QStringList moved, rest;
  int before = 0;
  QHash<QString, bool> hide;
  for (int i = 0; i < count(); ++i) {
    // set_paths makes new items, which start out visible and unselected. The hidden state is
    // therefore noted by path and put back afterwards, and the moved block is selected again.
    hide.insert(all[i], item(i)->isHidden());
    if (item(i)->isSelected()) {
      moved << all[i];
      if (i < target) ++before;
    } else {
      rest << all[i];
    }
  }
  if (moved.isEmpty()) return false;
  const int at = std::clamp(target - before, 0, int(rest.size()));
  const QStringList order = rest.mid(0, at) + moved + rest.mid(at);
  // A drop that changes nothing keeps the items and emits no signal.
  if (order == all) return false;
  set_paths(order);
  for (int i = 0; i < count(); ++i) {
    item(i)->setHidden(hide.value(order[i]));
    item(i)->setSelected(i >= at && i < at + moved.size());
  }
  emit reordered();
  return true;
}

int PhotoList::drop_row(const QPoint& pos) const {
  QListWidgetItem* it = itemAt(pos);
  if (!it) return count();
  // The left half of an item means the gap before it, the right half the gap after it. A drop on
  // empty space goes to the end.
  const QRect r = visualItemRect(it);
  return row(it) + (pos.x() > r.center().x() ? 1 : 0);
}

void PhotoList::dropEvent(QDropEvent* e) {
  const QMimeData* md = e->mimeData();
  if (e->source() == this) {
    if (!reorderable_) {
      e->ignore();
      return;
    }
    // The move is done here by rebuilding the list, so the drag still ends as the copy that
    // startDrag offers.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    move_selected_to(drop_row(e->position().toPoint()));
    return;
  }
  QStringList ps = mime_photo_paths(md);
  // Paths from the private list are passed on as they are; only those from URLs are tested for
  // images and have their folders opened.
  if (!md->hasFormat(MIME_PHOTOS)) ps = photo_files(ps);
  if (ps.isEmpty()) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::CopyAction);
  e->accept();
  emit files_dropped(ps);
}

// ---------------------------------------------------------------- PhotoTray

PhotoTray::PhotoTray(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(4);

  // The counts have a line of their own and never widen the pane (a very
  // narrow pane shortens the line); the filter sits under them.
  header_ = new ElideLabel(QString(), this);
  header_->setStyleSheet(QStringLiteral("font-weight:700;"));
  unused_ = new QCheckBox(QStringLiteral("Chưa dùng"), this);
  unused_->setToolTip(QStringLiteral("Chỉ hiện các ảnh chưa đặt vào tờ nào"));
  lay->addWidget(header_);
  lay->addWidget(unused_);

  list = new PhotoList(110, this);
  list->set_reorderable(true);
  list->setToolTip(QStringLiteral("Kéo ảnh vào khung trên tờ · Kéo trong khay để đổi thứ tự · Delete gỡ khỏi khay"));
  // The marks are a QObject child of the list and go with it. They must exist before the first
  // item is made, because both functions set below use them.
  marks_ = new PhotoMarks(list);
  list->set_decorator([this](const QString& path, const QPixmap& icon) {
    // The use mark is painted over the fault mark, so a missing photo still shows how often it is
    // placed.
    const QPixmap shown = marks_->decorate(path, icon);
    const int n = used_.value(path);
    if (n <= 0) return shown;
    return use_mark(shown, n);
  });
  list->set_tooltips([this](const QString& path) { return marks_->tooltip(path); });
  // The mark's first drawing looks its glyph up in the fonts; done here, it
  // does not fall on the first refill after an album is built.
  use_mark(QPixmap(110, 110), 1);
  lay->addWidget(list, 1);

  auto* buttons = new QHBoxLayout;
  add_files_ = new QPushButton(QStringLiteral("+ Ảnh"), this);
  add_folder_ = new QPushButton(QStringLiteral("+ Thư mục"), this);
  remove_ = new QPushButton(QStringLiteral("Gỡ"), this);
  remove_->setToolTip(QStringLiteral("Gỡ các ảnh đang chọn khỏi khay (ảnh gốc không bị xoá)"));
  buttons->addWidget(add_files_);
  buttons->addWidget(add_folder_);
  buttons->addStretch(1);
  buttons->addWidget(remove_);
  lay->addLayout(buttons);

  connect(add_files_, &QPushButton::clicked, this, [this]() { add(pick_images(this, QStringLiteral("Thêm ảnh vào khay"))); });
  connect(add_folder_, &QPushButton::clicked, this, [this]() { add(pick_folder_images(this)); });
  connect(remove_, &QPushButton::clicked, this, &PhotoTray::remove_selected);
  connect(unused_, &QCheckBox::toggled, this, [this]() { apply_filter(); });
  connect(list, &PhotoList::files_dropped, this, &PhotoTray::add);
  connect(list, &PhotoList::reordered, this, &PhotoTray::list_reordered);
  list->installEventFilter(this);
  update_header();
}

void PhotoTray::set_paths(const QStringList& paths) {
  paths_ = paths;
  // Use counts and removal go by path, so the tray keeps each path once.
  paths_.removeDuplicates();
  rebuild();
}

void PhotoTray::add(const QStringList& paths) {
  QSet<QString> have(paths_.cbegin(), paths_.cend());
  QStringList fresh;
  for (const QString& p : paths) {
    if (p.isEmpty() || have.contains(p)) continue;
    // Noting the path at once also catches one that is given twice in the same call.
    have.insert(p);
    fresh << p;
  }
  if (fresh.isEmpty()) return;
  paths_ << fresh;
  // The marks come first, so that the new items find their stamps known or queued. A photo not yet
  // followed would be stamped again on this thread for its icon and its tooltip.
  marks_->add_paths(fresh);
  list->append_paths(fresh);
  apply_filter();
  emit changed();
}

void PhotoTray::set_used(const QHash<QString, int>& used) {
  // Only the photos whose count changed get a new icon.
  QSet<QString> touched;
  // The first pass finds new and altered counts, the second the photos that left the map. From
  // a:1, b:2 to b:2, c:1 the touched ones are a and c. A count of zero is the same as no entry.
  for (auto it = used.cbegin(); it != used.cend(); ++it)
    if (used_.value(it.key()) != it.value()) touched.insert(it.key());
  for (auto it = used_.cbegin(); it != used_.cend(); ++it)
    if (!used.contains(it.key()) && it.value() != 0) touched.insert(it.key());
  // The decorator reads used_, so the new counts must be in place before the icons are refreshed.
  used_ = used;
  list->refresh_icons(touched);
  apply_filter();
}

// The checkbox holds the state; its toggled signal applies the filter, and only when the value
// really changes.
void PhotoTray::set_only_unused(bool on) { unused_->setChecked(on); }

bool PhotoTray::only_unused() const { return unused_->isChecked(); }

void PhotoTray::remove_selected() {
  const QStringList sel = list->selected_paths();
  if (sel.isEmpty()) return;
  // Removal works on paths_ and then rebuilds the marks and the list from it; the files on disk
  // are not touched.
  const QSet<QString> drop(sel.cbegin(), sel.cend());
  QStringList keep;
  for (const QString& p : paths_)
    if (!drop.contains(p)) keep << p;
  paths_ = keep;
  rebuild();
  emit changed();
}

void PhotoTray::list_reordered() {
  // The list already shows the new order and is the source here. Calling rebuild would make the
  // items again and lose the selection just restored.
  paths_ = list->all_paths();
  update_header();
  emit changed();
}

void PhotoTray::rebuild() {
  marks_->set_paths(paths_);
  list->set_paths(paths_);
  apply_filter();
}

std::optional<QString> PhotoTray::fault(const QString& path) const { return marks_->fault(path); }

void PhotoTray::apply_filter() {
  const bool only = unused_->isChecked();
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* it = list->item(i);
    const bool hide = only && used_.value(it->data(Qt::UserRole).toString()) > 0;
    it->setHidden(hide);
    // A hidden item must not stay selected, or Delete would remove a photo the user cannot see.
    if (hide) it->setSelected(false);
  }
  update_header();
}

void PhotoTray::update_header() {
  int unused = 0;
  // Counts over paths_ and not over the visible items, so the numbers stay the same when the
  // filter is on.
  for (const QString& p : paths_)
    if (used_.value(p) <= 0) ++unused;
  header_->setText(QStringLiteral("Khay ảnh · %1 ảnh · %2 chưa dùng").arg(paths_.size()).arg(unused));
}

bool PhotoTray::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == list && ev->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(ev)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      remove_selected();
      // Returning true stops the key here, so the list does not handle it as well.
      return true;
    }
  }
  return QWidget::eventFilter(obj, ev);
}

}  // namespace ui::common
