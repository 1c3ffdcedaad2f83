// The grid: entries of the current category that pass the search and the
// photo count, trash left out, with letterboxed thumbnails that may arrive
// later.
#include "assetshelf/librarytab.h"

#include "common/guard.h"
#include "common/style.h"
#include "common/thumbs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTreeWidget>

namespace assetshelf {

namespace {

// Thumbnails are requested at one size whatever cell size is chosen. It lies above the widest
// cell, 320, so fit_icon works from a picture wider than the cell.
constexpr int THUMB_SIZE = 360;
// Fixed colours for the rendered date and signature pictures, used by the grid and the detail area
// alike through _thumb_of.
const char* const INK = "#222222";
const char* const ACC = "#c62828";

// Climbs to the top-level node and compares its label, so these three texts must stay equal to the
// ones _build_tree gives its nodes. No current item means no art category.
bool art_category(const QTreeWidgetItem* it) {
  if (!it) return false;
  while (it->parent()) it = it->parent();
  const QString t = it->text(0);
  return t == QStringLiteral("Chữ") || t == QStringLiteral("Thời gian") || t == QStringLiteral("Ký tên / logo");
}

}  // namespace

// The button id is the index into SIZES(). With no button checked the id is -1, and any id outside
// the list falls back to index 0, which is 120 pixels.
int LibraryTab::_px() const {
  const int id = size_g->checkedId();
  return SIZES()[size_t(id < 0 || id >= int(SIZES().size()) ? 0 : id)].second;
}

// Cells are five wide to four high: 170 gives 170×136.
std::pair<int, int> LibraryTab::_isz() const {
  const int px = _px();
  return {px, int(px * 0.8)};
}

// At width 170 the icon is 170×136, the grid cell 184×176 and the item hint 178×172. The extra
// height leaves room for the caption, and the hint stays slightly below the grid cell so
// neighbours keep a gap.
void LibraryTab::_resize_icons() {
  const auto [w, h] = _isz();
  grid->setIconSize(QSize(w, h));
  grid->setGridSize(QSize(w + 14, h + 40));
  // Uniform sizes are measured on one item, which may still wait for its
  // thumbnail: every item takes the whole cell instead.
  for (int i = 0; i < grid->count(); ++i) grid->item(i)->setSizeHint(cell_size());
}

QSize LibraryTab::cell_size() const {
  const auto [w, h] = _isz();
  return QSize(w + 8, h + 36);
}

// A block that fails to render yields nothing instead of an exception, so one bad entry cannot
// stop the grid from filling. Callers also test for an empty path, since save_png's result is
// passed on unchecked.
std::optional<QString> LibraryTab::_thumb_of(const LibEntry& e) const {
  if (e.kind == QStringLiteral("tg") || e.kind == QStringLiteral("cl")) {
    try {
      return services.save_png(e.kind, e.style, e.key, QString::fromLatin1(INK), QString::fromLatin1(ACC));
    } catch (...) {
      return std::nullopt;
    }
  }
  if (e.thumb.isEmpty()) return std::nullopt;
  return e.thumb;
}

// Returns a copy, which stays usable after the grid is cleared and its items are deleted.
std::optional<LibEntry> LibraryTab::_cur() const {
  const QListWidgetItem* it = grid->currentItem();
  if (!it) return std::nullopt;
  return it->data(Qt::UserRole).value<LibEntry>();
}

void LibraryTab::refresh() {
  ui::common::guarded_status([this] { refresh_grid(); }, [this](const QString& text) { report(text); });
}

// Rebuilds the list from entries in one pass: category filter, trash, search text, then photo
// count, cheapest picture work last. Before a catalogue has been collected it returns at once and
// touches nothing.
void LibraryTab::refresh_grid() {
  if (entries.empty()) return;
  const QTreeWidgetItem* cur = tree->currentItem();
  // _build_tree stores each node's filter under this role. Without a current node the filter is an
  // empty function, which the loop treats as "let everything through".
  const Filter filter = cur ? cur->data(0, Qt::UserRole).value<Filter>() : Filter();
  QStringList path;
  for (const QTreeWidgetItem* it = cur; it; it = it->parent()) path.prepend(it->text(0));
  crumb->setText(path.join(QStringLiteral("  ›  ")));
  const QString needle = q->text().trimmed().toLower();
  const int want = n->currentData().isValid() ? n->currentData().toInt() : 0;
  const QSet<QString> hidden(store.trash.cbegin(), store.trash.cend());

  _resize_icons();
  grid->clear();
  // Clearing the grid deletes its items, so pointers left in this map would dangle when a
  // thumbnail arrives.
  _pending.clear();
  ui::common::ThumbLoader* loader = ui::common::ThumbLoader::get();
  const auto [w, h] = _isz();
  int shown = 0;
  for (const LibEntry& e : entries) {
    if (filter && !filter(e)) continue;
    if (hidden.contains(e.id)) continue;
    if (!needle.isEmpty() && !e.name.toLower().contains(needle) && !e.id.toLower().contains(needle)) continue;
    const bool tpl = e.kind == QStringLiteral("tpl");
    // The photo count applies to templates only; other kinds pass it untouched. A choice of 3
    // keeps entries with exactly 3 photos, while 8 keeps 8, 9 and more.
    if (want != 0 && tpl && !(want == 8 ? e.n >= 8 : e.n == want)) continue;
    auto* item = new QListWidgetItem(tpl ? QStringLiteral("#") + e.name + QStringLiteral(" · ") +
                                               QString::number(e.n) + QStringLiteral(" ảnh")
                                         : e.name);
    item->setData(Qt::UserRole, QVariant::fromValue(e));
    item->setSizeHint(cell_size());
    if (const std::optional<QString> p = _thumb_of(e); p && !p->isEmpty()) {
      // A null pixmap means the picture is not there yet. The item then waits under its path, and
      // several entries sharing one path wait in the same list.
      const QPixmap pm = loader->request(*p, THUMB_SIZE);
      if (!pm.isNull()) item->setIcon(fit_icon(pm, w, h));
      else _pending[*p].append(item);
    }
    grid->addItem(item);
    ++shown;
  }
  // The background depends on the category as well as on the buttons, so it is set again after
  // each rebuild.
  _apply_bg();
  emit status(QStringLiteral("Thư viện: ") + QString::number(shown) + QStringLiteral(" mục"));
}

void LibraryTab::_thumb_ready(const QString& path, const QPixmap& pixmap) {
  // Taking the list out of the map means a second delivery of the same path, or a path nobody here
  // waits for, does nothing. The icon is then made once and shared by the waiting items.
  const QList<QListWidgetItem*> items = _pending.take(path);
  if (items.isEmpty()) return;
  const auto [w, h] = _isz();
  const QIcon icon = fit_icon(pixmap, w, h);
  // Waiting items always belong to the current grid: refresh empties the map with the grid.
  for (QListWidgetItem* item : items) item->setIcon(icon);
}

// The index into BGS is the id of the background button, in the order build() creates them.
// Captions turn dark on the two light backgrounds; outside the art categories the panel and
// captions keep the dark scheme.
void LibraryTab::_apply_bg() {
  static const char* const BGS[] = {
      "qlineargradient(x1:0,y1:0,x2:0.02,y2:0.02,stop:0 #cfcfcf,stop:0.5 #cfcfcf,stop:0.51 #f4f4f4,stop:1 #f4f4f4)",
      "#202226", "#e9e6df"};
  int id = bg_g->checkedId();
  if (id < 0 || id > 2) id = 0;
  const bool art = art_category(tree->currentItem());
  const QString text = art && id != 1 ? QStringLiteral("#222") : QStringLiteral("#e8e6e3");
  const QString back = art ? QString::fromLatin1(BGS[id]) : QStringLiteral("#202226");
  grid->setStyleSheet(QStringLiteral("QListWidget{background:") + back + QStringLiteral("}QListWidget::item{color:") +
                      text + QStringLiteral("}QListWidget::item:selected{background:#3b3522;border:1px solid ") +
                      ui::common::ACCENT.name() + QStringLiteral(";color:#e8e6e3}"));
}

}  // namespace assetshelf
