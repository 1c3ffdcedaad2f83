// The culling tab's review: verdicts, filter entries, summary, result table,
// preview with the same-moment group, and the keyboard decisions.
#include "sievebench/sievebench.h"

#include "common/guard.h"
#include "common/images.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "pixelgate/pixelgate.h"
#include "support/numeric.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace sievebench {

namespace {

using ui::common::DROP_COLOR;
using ui::common::KEEP_COLOR;

// Shows the results and lets the user overrule them from the keyboard. Each verdict comes from one
// rule: a manual decision for the path if there is one, else whether the photo has issues. Filling
// the table applies the chosen filter, and a decision then updates only the touched rows, the
// summary, the filter counts and the preview. Rows are identified by the path stored in their
// first cell, because sorting can move them at any time. The preview shares a locked record of
// running decodes with a background pool that loads the next photos ahead.
constexpr int PREVIEW_SIDE = 1400;
// With row 4 shown last, rows 5, 6 and 7 are decoded in advance.
constexpr int PRELOAD_AHEAD = 3;
// Starts at 1 because looking up a path that is not in flight yields 0, which must equal neither
// state.
enum PreloadState { Queued = 1, Decoding = 2 };

QString verdict_text(bool kept, bool by_hand) {
  return QString(kept ? QStringLiteral("GIỮ") : QStringLiteral("BỎ")) + (by_hand ? QStringLiteral(" ✎") : QString());
}

QString label_text(const culling::Result& r) {
  if (!r.error.isEmpty()) return QStringLiteral("Không đọc được ảnh");
  if (r.issues.isEmpty()) return QStringLiteral("Đạt");
  QStringList parts;
  for (const QString& k : r.issues) {
    // An issue without a stored confidence is shown with 0.7, that is 70%. The percentage is cut,
    // not rounded: 0.876 becomes 87%.
    const double c = r.confidence_of(k).value_or(0.7);
    parts << culling::label_of(k) + " " + QString::number(numeric::trunc_int(100 * c)) + "%";
  }
  return parts.join(", ");
}

QString group_suffix(const culling::Result& r) {
  if (r.group < 0) return {};
  return "  [nhóm " + QString::number(r.group + 1) + (r.best_in_group ? QStringLiteral(" ★ đẹp nhất") : QString()) +
         "]";
}

// Tooltips render rich text when they look like it; outside text stays plain.
QString plain_tooltip(const QString& text) {
  // Rich-looking text is escaped and wrapped, so its tags appear as characters; pre-wrap keeps its
  // line breaks and spaces.
  return Qt::mightBeRichText(text) ? "<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + "</p>" : text;
}

QTableWidgetItem* text_item(const QString& text) { return new QTableWidgetItem(text); }

QTableWidgetItem* number_item(long long v) {
  auto* item = new QTableWidgetItem;
  // Stored as a number, not as text, so that a click on the header sorts 9 before 10; as text,
  // "10" would come first.
  item->setData(Qt::DisplayRole, v);
  return item;
}

}  // namespace

// ---------------------------------------------------------------- verdicts and counts

bool CullTab::keep(const culling::Result& r) const {
  const auto it = decision.constFind(r.path);
  return it != decision.constEnd() ? *it : r.issues.isEmpty();
}

// Returns the labels in the order in which they first appear in the results. A photo with two
// issues counts under both, so the numbers can add up to more than the photos. Manual decisions
// play no part.
std::vector<std::pair<QString, int>> CullTab::_counts() const {
  std::vector<std::pair<QString, int>> counts;
  auto add = [&](const QString& k) {
    for (auto& [key, n] : counts)
      if (key == k) {
        ++n;
        return;
      }
    counts.emplace_back(k, 1);
  };
  for (const culling::Result& r : results) {
    if (r.issues.isEmpty()) add(QStringLiteral("ok"));
    for (const QString& k : r.issues) add(k);
  }
  return counts;
}

void CullTab::_rebuild_filter() {
  // The chosen entry is remembered by its key, as its text holds a count that changes and clear()
  // is about to drop it.
  const QVariant current = filter->count() > 0 ? filter->currentData() : QVariant();
  const auto counts = _counts();
  auto count_of = [&](const QString& k) {
    for (const auto& [key, n] : counts)
      if (key == k) return n;
    return 0;
  };
  int kept = 0;
  QSet<int> groups;
  for (const culling::Result& r : results) {
    if (keep(r)) ++kept;
    // Collected in a set, since the entry counts groups and not the photos in them.
    if (r.group >= 0) groups.insert(r.group);
  }
  const int n = int(results.size());
  // Clearing and refilling would otherwise send index changes for each step. It also means that
  // rebuilding the list does not itself report a new selection.
  const QSignalBlocker block(filter);
  filter->clear();
  filter->addItem(QStringLiteral("Tất cả (%1)").arg(n), QStringLiteral("all"));
  filter->addItem(QStringLiteral("Ảnh GIỮ (%1)").arg(kept), QStringLiteral("keep"));
  filter->addItem(QStringLiteral("Ảnh BỎ (%1)").arg(n - kept), QStringLiteral("drop"));
  filter->addItem(QStringLiteral("Nhóm cùng khoảnh khắc (%1 nhóm)").arg(groups.size()), QStringLiteral("groups"));
  filter->addItem(QStringLiteral("Đã sửa tay"), QStringLiteral("manual"));
  for (const auto& [k, label] : culling::LABELS()) {
    if (k == "ok") continue;
    filter->addItem(label + " (" + QString::number(count_of(k)) + ")", k);
  }
  const int idx = current.isValid() ? filter->findData(current) : -1;
  // Falls back to the first entry, all photos, when the earlier key is no longer in the list.
  filter->setCurrentIndex(idx >= 0 ? idx : 0);
}

void CullTab::update_summary() {
  int kept = 0;
  for (const culling::Result& r : results)
    if (keep(r)) ++kept;
  const int n = int(results.size());
  QStringList lines;
  lines << QStringLiteral("<b>%1</b> ảnh · <span style='color:%4'>giữ %2</span> · bỏ %3")
               .arg(n)
               .arg(kept)
               .arg(n - kept)
               .arg(KEEP_COLOR);
  for (const auto& [k, c] : _counts()) {
    // The link target is the label key, which _summary_link receives and looks up among the filter
    // entries.
    lines << "<a href='" + k.toHtmlEscaped() + "' style='color:" + color_of(k) + "; text-decoration:none'>■ " +
                 culling::label_of(k).toHtmlEscaped() + ": " + QString::number(c) + "</a>";
  }
  if (!decision.isEmpty())
    lines << QStringLiteral("<span style='color:#c9c5bc'>Đã sửa tay: %1</span>").arg(decision.size());
  summary->setText(lines.join("<br>") + QStringLiteral("<br><i style='color:#8d8a83'>Bấm vào nhãn để lọc nhanh.</i>"));
}

void CullTab::_summary_link(const QString& k) {
  const int idx = filter->findData(k);
  // A key without a filter entry gives -1 and leaves the filter as it is.
  if (idx >= 0) filter->setCurrentIndex(idx);
}

// ---------------------------------------------------------------- table

void CullTab::set_verdict_cell(int row, const culling::Result& r) {
  const bool kept = keep(r);
  const QString text = verdict_text(kept, decision.contains(r.path));
  const QBrush colour(QColor(kept ? KEEP_COLOR : DROP_COLOR));
  // An existing cell is changed in place, so a decision does not replace the item; a new one is
  // made only while the table is being filled.
  if (QTableWidgetItem* item = table->item(row, 2)) {
    item->setText(text);
    item->setForeground(colour);
  } else {
    auto* fresh = text_item(text);
    fresh->setForeground(colour);
    table->setItem(row, 2, fresh);
  }
}

// Rebuilds the table from results and the chosen filter. The row pointers refer into results, so
// results must not change before the function ends.
void CullTab::fill_table() {
  QString key = filter->currentData().toString();
  if (key.isEmpty()) key = QStringLiteral("all");
  std::vector<const culling::Result*> rows;
  for (const culling::Result& r : results) {
    bool show = true;
    if (key == "keep") show = keep(r);
    else if (key == "drop") show = !keep(r);
    else if (key == "groups") show = r.group >= 0;
    else if (key == "manual") show = decision.contains(r.path);
    else if (key != "all") show = r.issues.contains(key);
    if (show) rows.push_back(&r);
  }
  const bool grouped = key == "groups";
  if (grouped) {
    // Order within the list: group number, then the best photo of the group, then falling score. A
    // best photo with score 60 therefore stands above another of its group with 80.
    std::stable_sort(rows.begin(), rows.end(), [](const culling::Result* a, const culling::Result* b) {
      const int ba = a->best_in_group ? 0 : 1, bb = b->best_in_group ? 0 : 1;
      if (a->group != b->group) return a->group < b->group;
      if (ba != bb) return ba < bb;
      return -a->score < -b->score;
    });
  }
  // Has to be read before the rows are cleared, as the selection is known only through the cells.
  const QStringList before = selected_paths();

  // With sorting on, setting a cell in the sorted column could move the row in the middle of the
  // fill, and the later cells would land in another photo's row.
  table->setSortingEnabled(false);
  {
    // The rows are rebuilt from scratch; the selection is set again below.
    const QSignalBlocker block(table);
    table->clearSelection();
    table->clearContents();
    table->setRowCount(int(rows.size()));
  }
  _row_of = {};
  auto* thumbs = ui::common::ThumbLoader::get();
  for (int i = 0; i < int(rows.size()); ++i) {
    const culling::Result& r = *rows[i];
    auto* first = new QTableWidgetItem;
    // This path is the identity of the whole row; selection, preview and row lookup read it from
    // here, so column 0 must always carry it.
    first->setData(Qt::UserRole, r.path);
    // A null pixmap means that the thumbnail is not there yet; _thumb_ready puts it in when it
    // arrives.
    const QPixmap pm = thumbs->request(r.path);
    if (!pm.isNull()) first->setIcon(QIcon(pm));
    table->setItem(i, 0, first);
    _row_of.insert(r.path, i);
    table->setItem(i, 1, text_item(QFileInfo(r.path).fileName()));
    set_verdict_cell(i, r);
    const QString label = label_text(r);
    auto* lab = text_item(label + group_suffix(r));
    lab->setForeground(QBrush(QColor(color_of(r.status()))));
    lab->setToolTip(plain_tooltip(r.error.isEmpty() ? label : r.error));
    table->setItem(i, 3, lab);
    table->setItem(i, 4, number_item(numeric::round_int(r.score)));
    table->setItem(i, 5, number_item(numeric::round_int(r.sharp)));
    table->setItem(i, 6, text_item(QString::number(r.faces) + " / " + QString::number(r.eyes_closed)));
    table->setItem(i, 7, text_item(QString::asprintf("%+.1f", r.tilt_deg) + QStringLiteral("°")));
  }
  // Turning sorting on sorts the rows at once by the header's present column, so the numbers just
  // stored in _row_of may no longer fit. The groups view stays unsorted to keep the order built
  // above.
  if (!grouped) table->setSortingEnabled(true);

  // Only the first formerly selected photo that is still listed is selected again, even if several
  // were selected before.
  for (const QString& p : before) {
    if (!_row_of.contains(p)) continue;
    const int row = _row_showing(p);
    if (row >= 0) {
      table->selectRow(row);
      break;
    }
  }
  // The preview follows the list: with no photo of it selected, it shows none
  // (never one that the list now hides).
  if (selected_paths().isEmpty()) {
    preview->clear();
    preview->setText(rows.empty() ? (results.empty() ? QStringLiteral("Chọn thư mục ảnh rồi bấm “Bắt đầu lọc”.")
                                                     : QStringLiteral("Không có ảnh nào trong mục này."))
                                  : PREVIEW_PLACEHOLDER);
    group_list->clear();
    group_lbl->setText(QStringLiteral("Cùng khoảnh khắc"));
  }
}

void CullTab::_thumb_ready(const QString& path, const QPixmap& pm) {
  const auto it = _row_of.constFind(path);
  if (it != _row_of.constEnd() && *it < table->rowCount()) {
    QTableWidgetItem* item = table->item(*it, 0);
    if (item && item->data(Qt::UserRole).toString() == path) item->setIcon(QIcon(pm));
  }
  // The same photo can stand in the group list too, so its icon is set there as well.
  for (int i = 0; i < group_list->count(); ++i) {
    QListWidgetItem* item = group_list->item(i);
    if (item->data(Qt::UserRole).toString() == path) item->setIcon(QIcon(pm));
  }
}

// Returns the paths from the top row to the bottom one, whatever the order of clicking. Callers
// rely on this: front() is the photo previewed, back() the one after which marking advances and
// preloading starts.
QStringList CullTab::selected_paths() const {
  QList<int> rows;
  for (const QModelIndex& idx : table->selectionModel()->selectedIndexes()) rows << idx.row();
  // The selection has one index per cell, so a selected row turns up several times; sorting puts
  // equal numbers side by side for unique.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList out;
  for (int row : rows)
    if (const QTableWidgetItem* item = table->item(row, 0)) out << item->data(Qt::UserRole).toString();
  return out;
}

// The pointer leads into results and holds only until that vector changes. Null means that no
// result has this path.
const culling::Result* CullTab::_result(const QString& path) const {
  for (const culling::Result& r : results)
    if (r.path == path) return &r;
  return nullptr;
}

// Returns -1 when the photo is not in the current list. The stored row is trusted only if its cell
// still shows the path; otherwise all rows are searched.
int CullTab::_row_showing(const QString& path) const {
  const auto it = _row_of.constFind(path);
  if (it == _row_of.constEnd()) return -1;
  // The row of the last fill, unless a header click has re-sorted the rows.
  if (*it < table->rowCount()) {
    const QTableWidgetItem* item = table->item(*it, 0);
    if (item && item->data(Qt::UserRole).toString() == path) return *it;
  }
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* item = table->item(row, 0);
    if (item && item->data(Qt::UserRole).toString() == path) return row;
  }
  return -1;
}

// ---------------------------------------------------------------- preview

void CullTab::show_preview() {
  const QStringList sel = selected_paths();
  if (sel.isEmpty()) return;
  const QString path = sel.front();
  QImage image;
  try {
    {
      // A background decode of this photo that has not started is taken over
      // here; one that runs is waited for, then read from the cache.
      std::unique_lock lock(preload_->lock);
      // Removing the entry makes the waiting task give up when its turn comes. Without this, the
      // wait below would last until the pool had reached that task behind the others.
      if (preload_->inflight.value(path) == Queued) preload_->inflight.remove(path);
      // The wait releases the lock while it sleeps, so the task can remove its entry and wake this
      // thread.
      preload_->idle.wait(lock, [&] { return !preload_->inflight.contains(path); });
    }
    image = pixelgate::cached(path, PREVIEW_SIDE);
  } catch (...) {
    preview->setText("Không mở được ảnh:\n" + ui::common::current_error_text());
    // Preloading goes on after a photo that cannot be opened, so the next ones are still ready in
    // time.
    _preload_after(_row_showing(sel.back()));
    return;
  }
  const QPixmap pm = ui::common::pil_to_pixmap(image);
  preview->setPixmap(pm.scaled(preview->width(), preview->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

  const culling::Result* rec = _result(path);
  group_list->clear();
  if (rec && rec->group >= 0) {
    std::vector<const culling::Result*> members;
    for (const culling::Result& r : results)
      if (r.group == rec->group) members.push_back(&r);
    // Highest score first; equal scores keep the order of results.
    std::stable_sort(members.begin(), members.end(),
                     [](const culling::Result* a, const culling::Result* b) { return a->score > b->score; });
    group_lbl->setText("Cùng khoảnh khắc · nhóm " + QString::number(rec->group + 1) + " · " +
                       QString::number(members.size()) + " ảnh");
    auto* thumbs = ui::common::ThumbLoader::get();
    // The view sizes every cell like one member; a fixed cell keeps the grid
    // whole while thumbnails are still loading.
    const QSize cell = group_list->gridSize() - QSize(6, 6);
    for (const culling::Result* m : members) {
      const bool kept = keep(*m);
      auto* item = new QListWidgetItem((m->best_in_group ? QStringLiteral("★ ") : QString()) +
                                       (kept ? QStringLiteral("GIỮ") : QStringLiteral("BỎ")) + " · " +
                                       QString::number(numeric::round_int(m->score)));
      item->setData(Qt::UserRole, m->path);
      item->setForeground(QBrush(QColor(kept ? KEEP_COLOR : DROP_COLOR)));
      item->setSizeHint(cell);
      const QPixmap tp = thumbs->request(m->path);
      if (!tp.isNull()) item->setIcon(QIcon(tp));
      group_list->addItem(item);
    }
  } else {
    group_lbl->setText(QStringLiteral("Cùng khoảnh khắc: không có"));
  }
  _preload_after(_row_showing(sel.back()));
}

// Called after each preview with the last selected row. It makes the set of waiting decodes match
// the next few rows; a row of -1, for a photo that is not listed, does nothing.
void CullTab::_preload_after(int row) {
  if (row < 0) return;
  QStringList wanted;
  for (int r = row + 1; r < table->rowCount() && r <= row + PRELOAD_AHEAD; ++r)
    if (const QTableWidgetItem* item = table->item(r, 0)) wanted << item->data(Qt::UserRole).toString();
  QStringList start;
  {
    const std::lock_guard lock(preload_->lock);
    // Queued decodes of rows the review has moved past are dropped.
    for (auto it = preload_->inflight.begin(); it != preload_->inflight.end();)
      it = (it.value() == Queued && !wanted.contains(it.key())) ? preload_->inflight.erase(it) : std::next(it);
    for (const QString& p : wanted) {
      // Skips photos already waiting or being decoded, so each has one entry at most.
      if (preload_->inflight.contains(p)) continue;
      preload_->inflight.insert(p, Queued);
      start << p;
    }
  }
  // The tasks are started after the lock is released, since each of them takes the same lock
  // first.
  for (const QString& p : start) {
    // The task carries its own copies of the state pointer and the path and does not touch the tab
    // or its widgets.
    preload_pool_->start([state = preload_, p] {
      {
        const std::lock_guard lock(state->lock);
        // Covers an entry that was dropped or taken over in the meantime. If a path was dropped
        // and queued again, two tasks exist for it; the first changes the state, and the second
        // sees that and leaves.
        if (state->inflight.value(p) != Queued) return;
        state->inflight[p] = Decoding;
      }
      try {
        // The returned image is not used: the call is made to fill the cache, with the same side
        // length as in show_preview so that the preview finds it there.
        pixelgate::cached(p, PREVIEW_SIDE);
      } catch (...) {
        // The preview reports the error when the photo is shown.
      }
      {
        const std::lock_guard lock(state->lock);
        // Reached after a failed decode too. If the entry stayed, show_preview would wait for this
        // photo forever.
        state->inflight.remove(p);
      }
      state->idle.notify_all();
    });
  }
}

void CullTab::_group_pick(QListWidgetItem* item) {
  if (!item) return;
  const QString path = item->data(Qt::UserRole).toString();
  int row = _row_showing(path);
  // The photo may be hidden by the present filter. Switching to the groups entry can bring it into
  // the list, so its row is looked up once more.
  if (row < 0) {
    const int idx = filter->findData(QStringLiteral("groups"));
    if (idx >= 0) filter->setCurrentIndex(idx);
    row = _row_showing(path);
  }
  if (row >= 0) table->selectRow(row);
}

// ---------------------------------------------------------------- decisions

bool CullTab::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == table && ev->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(ev)->key();
    std::function<void()> command;
    switch (key) {
      case Qt::Key_G:
      case Qt::Key_K:
      case Qt::Key_1:
        command = [this] { mark(true, true); };
        break;
      case Qt::Key_B:
      case Qt::Key_X:
      case Qt::Key_0:
        command = [this] { mark(false, true); };
        break;
      case Qt::Key_Space:
        command = [this] {
          // The topmost selected photo decides for all: if it is kept, the whole selection is
          // dropped, even photos that were dropped already.
          const QStringList sel = selected_paths();
          if (sel.isEmpty()) return;
          const culling::Result* r = _result(sel.front());
          const bool kept = r ? keep(*r) : true;
          mark(!kept, true);
        };
        break;
      default:
        break;
    }
    if (command) {
      ui::common::guarded(this, QStringLiteral("Lọc ảnh"), command);
      // Returning true swallows the key, so the table does not also use it for its own search or
      // selection. Other keys go on to the table.
      return true;
    }
  }
  return QWidget::eventFilter(obj, ev);
}

void CullTab::mark(bool keep_, bool advance) {
  const QStringList sel = selected_paths();
  if (sel.isEmpty()) return;
  // The row is taken before the cells are refreshed and decides where the selection goes next. On
  // the last row the selection stays.
  const int last = _row_showing(sel.back());
  for (const QString& p : sel) decision.insert(p, keep_);
  // Only starts the save timer, so a quick run of key presses need not write the file each time.
  _decisions_changed();
  _refresh_rows(sel);
  if (advance && last >= 0 && last + 1 < table->rowCount()) table->selectRow(last + 1);
}

void CullTab::reset_mark() {
  const QStringList sel = selected_paths();
  // Without an entry, keep() falls back to the issues found, so the automatic verdict returns.
  for (const QString& p : sel) decision.remove(p);
  if (!sel.isEmpty()) _decisions_changed();
  _refresh_rows(sel);
}

// Updates the given photos without refilling the table, so a row stays visible even if its new
// verdict no longer fits the filter; it goes at the next fill.
void CullTab::_refresh_rows(const QStringList& ps) {
  for (const QString& p : ps) {
    // Looked up afresh for each photo: when the table is sorted by verdict, changing one cell can
    // move the rows.
    const int row = _row_showing(p);
    const culling::Result* r = _result(p);
    if (row < 0 || !r) continue;
    set_verdict_cell(row, *r);
  }
  update_summary();
  _rebuild_filter();
  show_preview();
}

// Gives the photos with the wanted verdict in the order of results, not of the table, and
// regardless of the filter. Unreadable photos appear in neither list, so they are not copied,
// moved or sent to the tray.
QStringList CullTab::_chosen(bool ok) const {
  QStringList out;
  for (const culling::Result& r : results)
    if (keep(r) == ok && r.error.isEmpty()) out << r.path;
  return out;
}

}  // namespace sievebench
