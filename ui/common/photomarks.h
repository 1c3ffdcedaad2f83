#pragma once
// What a photo list shows of photos that cannot be used: a file that is gone
// ("Không tìm thấy ảnh") and one the image loader could not read (its reason),
// each drawn over the photo's tile and given as its tooltip. The marks
// follow the files on disk: a photo that comes back, is replaced or breaks
// is looked at again. GUI thread only.
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace ui::common {

class PhotoList;

// The tooltip and mark text of a photo whose file is gone.
inline const QString PHOTO_MISSING = QStringLiteral("Không tìm thấy ảnh");

class PhotoMarks : public QObject {
  Q_OBJECT
 public:
  // Marks the photos of `list`, which must install decorate() and tooltip().
  explicit PhotoMarks(PhotoList* list);

  // The photos to follow, in the list's order.
  void set_paths(const QStringList& paths);
  void add_paths(const QStringList& paths);

  // Why the photo cannot be used: PHOTO_MISSING, or what the loader said of
  // its last load; nothing when it loads or was not loaded yet.
  std::optional<QString> fault(const QString& path) const;
  // `icon` with the photo's mark drawn over it (unchanged without one).
  QPixmap decorate(const QString& path, const QPixmap& icon) const;
  // The fault and the path, or only the path.
  QString tooltip(const QString& path) const;

  // Looks at the files again now (the watcher does it by itself).
  void recheck(const QStringList& paths);

  // Most files watched one by one; folders are always watched.
  static constexpr int FILES_WATCHED_MAX = 4000;

 private:
  void follow(const QStringList& paths);
  void changed_later(const QStringList& paths);

  PhotoList* list_;
  QFileSystemWatcher watcher_;
  QTimer timer_;
  QSet<QString> pending_;
  QHash<QString, qint64> stamp_;        // path -> modification time in ms, -1 when gone
  QHash<QString, QStringList> in_dir_;  // folder -> its photos followed
};

}  // namespace ui::common
