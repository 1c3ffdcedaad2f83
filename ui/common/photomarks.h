#pragma once
// What a photo list shows of photos that cannot be used: a file that is gone
// ("Không tìm thấy ảnh") and one the image loader could not read (its reason),
// each drawn over the photo's tile and given as its tooltip. The marks
// follow the files on disk: a photo that comes back, is replaced or breaks
// is looked at again. GUI thread only.
//
// The first FILES_WATCHED_MAX photos are watched one by one, all their
// folders always (also for files rewritten in place). A change is looked at
// after a pause, on a worker thread:
// the GUI thread itself looks only at the photos it starts watching one by
// one, never at a whole folder.
#include "common/folderwrites.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ui::common {

class PhotoList;

// The tooltip and mark text of a photo whose file is gone.
inline const QString PHOTO_MISSING = QStringLiteral("Không tìm thấy ảnh");

// What tells one state of a file from another: modification time, size and
// the file itself (device and inode), so a file replaced with the same
// modification time still differs.
struct FileStamp {
  bool present = false;
  qint64 mtime_ns = 0, size = 0;
  quint64 device = 0, inode = 0;
  bool operator==(const FileStamp&) const = default;
};
// The file's stamp now (links followed); not present when it is gone.
FileStamp file_stamp(const QString& path);

// Most files watched one by one; folders are always watched.
inline constexpr int FILES_WATCHED_MAX = 4000;

struct MarksSeams {
  std::function<FileStamp(const QString&)> stamp = &file_stamp;  // called on any thread
  int files_watched_max = FILES_WATCHED_MAX;
};

class PhotoMarks : public QObject {
  Q_OBJECT
 public:
  // Marks the photos of `list`, which must install decorate() and tooltip().
  explicit PhotoMarks(PhotoList* list, MarksSeams seams = {});

  // The photos to follow, in the list's order. Photos followed already keep
  // what is known of them.
  void set_paths(const QStringList& paths);
  void add_paths(const QStringList& paths);

  // Why the photo cannot be used: PHOTO_MISSING, or what the loader said of
  // its last load; nothing when it loads or was not loaded (or looked at) yet.
  std::optional<QString> fault(const QString& path) const;
  // `icon` with the photo's mark drawn over it (unchanged without one).
  QPixmap decorate(const QString& path, const QPixmap& icon) const;
  // The fault and the path, or only the path.
  QString tooltip(const QString& path) const;

 signals:
  // The photos whose marks and thumbnails were made again: their files
  // changed, or a photo looked at for the first time off the GUI thread is gone.
  void refreshed(const QSet<QString>& paths);

 private:
  void follow(const QStringList& paths);
  void changed_later(const QStringList& paths);
  void launch();
  void take(const std::vector<std::pair<QString, FileStamp>>& found);
  void watch(const QString& path);

  PhotoList* list_;
  MarksSeams seams_;
  QFileSystemWatcher watcher_;
  QTimer timer_;
  QSet<QString> pending_;                          // to look at after the pause
  QHash<QString, std::optional<FileStamp>> stamp_;  // followed photos; nothing: not looked at yet
  QSet<QString> watched_;                          // files watched one by one
  QHash<QString, QStringList> in_dir_;             // folder -> its photos followed
  FolderWrites writes_;                            // files rewritten in the folders
  QHash<QString, QString> by_name_;                // folder + "/" + file name -> photo
  bool looking_ = false;                           // a worker looks at files now
};

}  // namespace ui::common
