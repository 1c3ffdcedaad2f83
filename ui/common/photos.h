#pragma once
// Photo lists with thumbnails: PhotoList (a plain ordered list) and PhotoTray
// (the album's photo tray with use marks and the "not yet placed" filter).
// Both drag out MIME_PHOTOS and accept MIME_PHOTOS or file URLs.
//
// New lists that can grow large (a shoot, a library, search results) and
// whose widget class is not prescribed are written with model/view: a
// QAbstractItemModel behind a QSortFilterProxyModel for sorting and filtering,
// shown by a QListView or QTableView, thumbnails coming from ThumbLoader.
// Refilling item widgets, as these two classes do, stays for the lists where
// a QListWidget or QTableWidget is asked for by name.
#include <QHash>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QLabel;
class QPushButton;

namespace ui::common {

class PhotoMarks;

// Each item holds its path under Qt::UserRole (also its tool tip); thumbnails
// come from the shared ThumbLoader. Dropped photos from elsewhere are not
// added here: they are announced with `files_dropped` (file URLs keep only
// photo files; a dropped folder gives its photos).
class PhotoList : public QListWidget {
  Q_OBJECT
 public:
  explicit PhotoList(int icon_size = 110, QWidget* parent = nullptr);

  void set_paths(const QStringList& paths);
  // Adds items at the end (duplicates are the caller's business).
  void append_paths(const QStringList& paths);
  QStringList all_paths() const;
  // Selected paths in list order.
  QStringList selected_paths() const;

  int icon_px() const { return icon_px_; }

  // Drops of the list's own items move them to the drop place (then `reordered`).
  void set_reorderable(bool on) { reorderable_ = on; }
  // Moves the selected items before row `target` (rows as they are now),
  // keeping their order; emits `reordered` when the order changed.
  bool move_selected_to(int target);
  // Draws over each thumbnail before it becomes the icon (use marks).
  void set_decorator(std::function<QPixmap(const QString& path, const QPixmap& icon)> fn);
  // Drag data of the items: MIME_PHOTOS and file URLs, in list order.
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;

  // The tooltip of each item (default: its path).
  void set_tooltips(std::function<QString(const QString& path)> fn);

  // Rebuilds every icon and tooltip, or those of the given paths (after the
  // decorator's input changed).
  void refresh_icons();
  void refresh_icons(const QSet<QString>& paths);
  // Drops the list's own copy of the thumbnails of `paths` (their files
  // changed), asks for them again and rebuilds their icons.
  void reload(const QSet<QString>& paths);

 signals:
  void files_dropped(const QStringList& paths);
  void reordered();

 protected:
  QStringList mimeTypes() const override;
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QListWidgetItem* make_item(const QString& path);
  QIcon icon_for(const QString& path, const QPixmap& thumb);
  void thumb_ready(const QString& path, const QPixmap& pm);
  int drop_row(const QPoint& pos) const;

  int icon_px_;
  bool reorderable_ = false;
  // Items made here, by path, so a thumbnail finds its items without a scan.
  QHash<QString, QList<QPersistentModelIndex>> index_;
  // Letterboxed thumbnails by path, with the cache key of their source.
  QHash<QString, std::pair<qint64, QPixmap>> boxed_;
  QPixmap placeholder_;
  std::function<QPixmap(const QString&, const QPixmap&)> decorator_;
  std::function<QString(const QString&)> tooltips_;
};

// The album's photo tray. `changed` is emitted when the user changed the
// list in the tray (added, removed or reordered photos) and by `add` when
// it added something; `set_paths` and `set_used` emit nothing.
class PhotoTray : public QWidget {
  Q_OBJECT
 public:
  explicit PhotoTray(QWidget* parent = nullptr);

  void set_paths(const QStringList& paths);
  QStringList paths() const { return paths_; }
  // Appends the photos not yet in the tray, in the given order.
  void add(const QStringList& paths);
  // Photo path -> number of cells holding it (absent: not placed).
  void set_used(const QHash<QString, int>& used);
  const QHash<QString, int>& used() const { return used_; }
  // Selected photos in tray order.
  QStringList selected() const { return list->selected_paths(); }
  // Why a tray photo cannot be used: its file is gone ("Không tìm thấy
  // ảnh") or the loader could not read it (its reason); nothing when it
  // loads or was not loaded yet. The tray marks such photos.
  std::optional<QString> fault(const QString& path) const;

  // Shows only the photos not yet placed.
  void set_only_unused(bool on);
  bool only_unused() const;
  // Removes the selected photos from the tray.
  void remove_selected();

  PhotoList* list;

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void rebuild();
  void apply_filter();
  void update_header();
  void list_reordered();

  QStringList paths_;
  QHash<QString, int> used_;
  PhotoMarks* marks_;
  QLabel* header_;
  QCheckBox* unused_;
  QPushButton* add_files_;
  QPushButton* add_folder_;
  QPushButton* remove_;
};

}  // namespace ui::common
