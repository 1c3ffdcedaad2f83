// The user's groups, favourites and trash, and the grid's context menu.
// Every change is saved at once; a save that fails keeps the change in
// memory, says why and stops there.
#include "assetshelf/librarytab.h"

#include "common/guard.h"

#include <QListWidget>
#include <QMenu>
#include <QSet>

namespace assetshelf {

namespace {

// Recognised by comparing the picked text with this constant, so the list entry and the test must
// use the same string.
const QString NEW_GROUP = QStringLiteral("+ Nhóm mới…");
const QString RESTORE_ALL = QStringLiteral("(Khôi phục tất cả)");

// The list of group `name`, made empty after the others when missing.
QStringList& group_of(LibStore& store, const QString& name) {
  // The reference points into store.groups and holds only until another group is added, so callers
  // use it at once.
  if (QStringList* g = store.group(name)) return *g;
  store.groups.emplace_back(name, QStringList());
  return store.groups.back().second;
}

// Keeps the existing order and skips repeats, also those within ids: a, b plus b, c, c gives a, b,
// c.
void append_new(QStringList& list, const QStringList& ids) {
  for (const QString& id : ids)
    if (!list.contains(id)) list << id;
}

}  // namespace

// Callers return on false before rebuilding, so after a failed save the tree and grid still show
// the earlier state although the store in memory has changed.
bool LibraryTab::save_store() {
  try {
    store.save();
    return true;
  } catch (...) {
    services.prompts.warning(this, QStringLiteral("Thư viện"), ui::common::current_error_text());
    return false;
  }
}

QStringList LibraryTab::_selected_ids() const {
  QStringList ids;
  for (const QListWidgetItem* it : grid->selectedItems()) ids << it->data(Qt::UserRole).value<LibEntry>().id;
  return ids;
}

void LibraryTab::_add_to_group() {
  const QStringList ids = _selected_ids();
  if (ids.isEmpty()) return;
  QStringList choices;
  for (const auto& g : store.groups) choices << g.first;
  choices << NEW_GROUP;
  const std::optional<QString> pick =
      services.prompts.choose_item(this, QStringLiteral("Thêm vào nhóm"),
                                   QString::number(ids.size()) + QStringLiteral(" mục vào nhóm:"), choices, 0);
  // Cancelling either dialog, or typing only spaces, leaves before the store is touched.
  if (!pick) return;
  QString name = *pick;
  if (name == NEW_GROUP) {
    const std::optional<QString> typed =
        services.prompts.input_text(this, QStringLiteral("Nhóm mới"), QStringLiteral("Tên nhóm:"), QString());
    if (!typed || typed->trimmed().isEmpty()) return;
    name = typed->trimmed();
  }
  // Typing the name of an existing group adds to that group rather than making a second one,
  // because group_of looks it up first.
  append_new(group_of(store, name), ids);
  if (!save_store()) return;
  _rebuild_keep();
  emit status(QStringLiteral("Đã thêm ") + QString::number(ids.size()) + QStringLiteral(" mục vào nhóm “") + name +
              QStringLiteral("”"));
}

void LibraryTab::_remove_from_group() {
  const QStringList sel = _selected_ids();
  const QSet<QString> ids(sel.cbegin(), sel.cend());
  // Takes the ids out of every group, favourites included, not just the one selected in the tree.
  for (auto& g : store.groups) g.second.removeIf([&ids](const QString& id) { return ids.contains(id); });
  if (!save_store()) return;
  _rebuild_keep();
}

// Acts on the grid's current item only, unlike the neighbouring actions, which take the whole
// selection.
void LibraryTab::_toggle_fav() {
  const std::optional<LibEntry> cur = _cur();
  if (!cur) return;
  QStringList& fav = group_of(store, QString::fromUtf8(FAVOURITES));
  // removeOne reports whether the id was there: a favourite is removed, and otherwise the id is
  // added.
  if (!fav.removeOne(cur->id)) fav << cur->id;
  if (!save_store()) return;
  // Must come before the rebuild: it reads the grid's current item, and the rebuild clears the
  // grid.
  _show_detail();
  _rebuild_keep();
}

// Hiding only lists the ids in store.trash. The entries stay in memory and group membership is
// kept, so a restored item reappears in its groups.
void LibraryTab::_to_trash() {
  const QStringList ids = _selected_ids();
  if (ids.isEmpty()) return;
  append_new(store.trash, ids);
  if (!save_store()) return;
  _rebuild_keep();
  emit status(QStringLiteral("Đã ẩn ") + QString::number(ids.size()) +
              QStringLiteral(" mục vào thùng rác (khôi phục được)."));
}

void LibraryTab::_open_trash() {
  if (store.trash.isEmpty()) {
    services.prompts.information(this, QStringLiteral("Thùng rác"), QStringLiteral("Thùng rác trống."));
    return;
  }
  // Gives the trash rows readable names. An id whose entry is no longer in the catalogue has no
  // name and is shown by its id.
  QHash<QString, QString> names;
  for (const LibEntry& e : entries) names.insert(e.id, e.name);
  // "Restore all" takes row 0, which shifts each trash id one row down: the id at index 2 is row
  // 3, hence the at - 1 in removeAt below.
  QStringList rows{RESTORE_ALL};
  for (const QString& id : store.trash)
    rows << names.value(id, id) + QStringLiteral("   [") + id + QStringLiteral("]");
  const std::optional<QString> pick = services.prompts.choose_item(
      this, QStringLiteral("Thùng rác"),
      QString::number(store.trash.size()) + QStringLiteral(" mục đang ẩn. Chọn mục để khôi phục:"), rows, 0);
  if (!pick) return;
  // The row is found by its position, so any id (brackets too) comes back.
  const qsizetype at = rows.indexOf(*pick);
  // A picked text that matches no row changes nothing.
  if (at < 0) return;
  if (at == 0) store.trash.clear();
  else store.trash.removeAt(at - 1);
  if (!save_store()) return;
  _rebuild_keep();
}

void LibraryTab::_menu(const QPoint& pos) {
  // A click beside the items opens no menu. The position only serves this test and the placement;
  // the actions work on the current item or the selection.
  if (!grid->itemAt(pos)) return;
  QMenu menu(this);
  menu.addAction(QStringLiteral("Áp vào tờ đang mở"), this, [this] { _apply(false); });
  menu.addAction(QStringLiteral("☆ Yêu thích / bỏ"), this, [this] { _toggle_fav(); });
  menu.addAction(QStringLiteral("Thêm vào nhóm…"), this, [this] { _add_to_group(); });
  menu.addAction(QStringLiteral("Bỏ khỏi nhóm"), this, [this] { _remove_from_group(); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Ẩn vào thùng rác"), this, [this] { _to_trash(); });
  // The menu lives on the stack, so run_menu has to block until it closes. Item positions are
  // relative to the viewport, which is therefore what converts them to screen coordinates.
  if (services.run_menu) services.run_menu(menu, grid->viewport()->mapToGlobal(pos));
}

}  // namespace assetshelf
