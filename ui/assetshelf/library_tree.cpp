// The category tree: kinds, genres, orientations, print sizes and the user's
// groups, each node with its count and its filter.
#include "assetshelf/librarytab.h"

#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace assetshelf {

void LibraryTab::_build_tree() {
  // Signals stay blocked: the callers refresh the grid once afterwards.
  const QSignalBlocker block(tree);
  tree->clear();
  // Trashed entries are left out of the counts because the grid leaves them out too.
  const QSet<QString> hidden(store.trash.cbegin(), store.trash.cend());
  auto cnt = [this, &hidden](const Filter& f) {
    return int(std::count_if(entries.cbegin(), entries.cend(),
                             [&](const LibEntry& e) { return f(e) && !hidden.contains(e.id); }));
  };
  // Column 0 holds the label and, as user data, the filter that refresh_grid runs; column 1 holds
  // the count. Labels double as keys: _rebuild_keep finds nodes by them and art_category compares
  // them.
  auto node = [&](QTreeWidgetItem* parent, const QString& label, const Filter& f) {
    auto* it = new QTreeWidgetItem(QStringList{label, QString::number(cnt(f))});
    it->setData(0, Qt::UserRole, QVariant::fromValue(f));
    it->setTextAlignment(1, Qt::AlignRight);
    if (parent) parent->addChild(it);
    else tree->addTopLevelItem(it);
    return it;
  };
  // The filters outlive this function inside the tree items, so they capture their keys by value
  // here and below.
  auto of_kind = [](const QString& kind) { return Filter([kind](const LibEntry& e) { return e.kind == kind; }); };

  QTreeWidgetItem* layouts = node(nullptr, QStringLiteral("Bố cục"), of_kind(QStringLiteral("tpl")));
  for (const auto& [key, label] : services.genres()) {
    // The top node already covers all templates, so this genre would only repeat it.
    if (key == QStringLiteral("all")) continue;
    const Filter g = [key](const LibEntry& e) { return e.kind == QStringLiteral("tpl") && e.genre == key; };
    // Genres and orientations without visible entries get no node, whereas the fixed categories
    // stay even with a count of 0.
    if (cnt(g) == 0) continue;
    QTreeWidgetItem* gn = node(layouts, label, g);
    for (const QString& o : ORIENTS()) {
      const Filter go = [key, o](const LibEntry& e) {
        return e.kind == QStringLiteral("tpl") && e.genre == key && e.orient == o;
      };
      if (cnt(go) > 0) node(gn, o, go);
    }
  }
  node(layouts, QStringLiteral("Hợp khổ album đang mở"),
       [](const LibEntry& e) { return e.kind == QStringLiteral("tpl") && e.fit == QStringLiteral("full"); });
  node(nullptr, QStringLiteral("Chữ"), of_kind(QStringLiteral("chu")));
  node(nullptr, QStringLiteral("Thời gian"), of_kind(QStringLiteral("tg")));
  node(nullptr, QStringLiteral("Ký tên / logo"), of_kind(QStringLiteral("cl")));
  QTreeWidgetItem* rooms = node(nullptr, QStringLiteral("Mockup ảnh phòng"), of_kind(QStringLiteral("mk")));
  QStringList sizes;
  // Sizes come from all mockup entries, trashed ones too, so a size whose scenes are all hidden
  // keeps its node with a count of 0.
  for (const LibEntry& e : entries)
    if (e.kind == QStringLiteral("mk") && !sizes.contains(e.size)) sizes << e.size;
  // Sorted as text, not by number: a size starting with "100" comes before one starting with "60".
  std::sort(sizes.begin(), sizes.end());
  for (const QString& s : sizes)
    node(rooms, s, [s](const LibEntry& e) { return e.kind == QStringLiteral("mk") && e.size == s; });
  // An entry in two groups counts once here, so this count can be lower than the sum of the nodes
  // below it. The filter reads store.groups each time it runs.
  QTreeWidgetItem* mine = node(nullptr, QStringLiteral("Nhóm của tôi"), [this](const LibEntry& e) {
    return std::any_of(store.groups.cbegin(), store.groups.cend(),
                       [&e](const auto& g) { return g.second.contains(e.id); });
  });
  for (const auto& [name, ids] : store.groups) {
    // A snapshot of the group for fast lookup. Later changes to the group do not reach it, which
    // is why the group actions rebuild the tree.
    const QSet<QString> members(ids.cbegin(), ids.cend());
    node(mine, name, [members](const LibEntry& e) { return members.contains(e.id); });
  }
  layouts->setExpanded(true);
  tree->setCurrentItem(layouts);
}

// Remembers the category by its labels, since the rebuild deletes the items themselves, then walks
// the new tree along them.
void LibraryTab::_rebuild_keep() {
  QStringList path;
  for (QTreeWidgetItem* it = tree->currentItem(); it; it = it->parent()) path.prepend(it->text(0));
  _build_tree();
  if (!path.isEmpty()) {
    QTreeWidgetItem* at = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !at; ++i)
      if (tree->topLevelItem(i)->text(0) == path.first()) at = tree->topLevelItem(i);
    for (int d = 1; at && d < path.size(); ++d) {
      QTreeWidgetItem* next = nullptr;
      for (int c = 0; c < at->childCount() && !next; ++c)
        if (at->child(c)->text(0) == path[d]) next = at->child(c);
      // Stops at the deepest level that still exists: if an orientation node has vanished, its
      // genre becomes current. If even the top label is gone, the default set by _build_tree
      // stays.
      if (!next) break;
      at = next;
    }
    if (at) {
      // Keeps the selection from triggering a refresh of its own; the single one at the end covers
      // it.
      const QSignalBlocker block(tree);
      tree->setCurrentItem(at);
      for (QTreeWidgetItem* up = at->parent(); up; up = up->parent()) up->setExpanded(true);
    }
  }
  refresh();
}

}  // namespace assetshelf
