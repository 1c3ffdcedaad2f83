/*
 * Follows photos on disk and marks those that are gone or unreadable. Signals from the file
 * watcher and the folder writes collect paths in pending_, and a single-shot timer waits for them
 * to settle. launch then stamps the files on a worker, and take compares the results with stamp_
 * back on the GUI thread and has the list reload what differs. The keys of stamp_ are the photos
 * followed, so results for photos dropped meanwhile are ignored; decorate and tooltip read the
 * same stamps through fault.
 */
#include "common/photomarks.h"

#include "common/photos.h"
#include "common/thumbs.h"
#include "common/worker.h"
#include "pixelgate/pixelgate.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <any>

#include <sys/stat.h>

namespace ui::common {

namespace {

// The tile of a photo that shows no picture: a dark ground, a round badge
// and a short text.
QPixmap marked_tile(const QPixmap& icon, const QColor& badge, const QString& glyph, const QString& text) {
  // The tile takes the icon's width, 110 without an icon and never under 32. At 110 the margin is
  // 11, the tile 88 wide and the badge 33 across, with its top at 24.2.
  const int px = std::max(32, icon.isNull() ? 110 : icon.width());
  QPixmap pm(px, px);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const int m = px / 10;
  const QRectF tile(m, m, px - 2 * m, px - 2 * m);
  // The old picture is not shown: it is not what the file holds now.
  p.setPen(QPen(QColor(0x6a, 0x6c, 0x72), 1.5, Qt::DashLine));
  p.setBrush(QColor(0x2a, 0x2c, 0x31));
  p.drawRoundedRect(tile, 6, 6);
  const double d = px * 0.3;
  const QRectF circle(px / 2.0 - d / 2, tile.top() + px * 0.12, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(badge);
  p.drawEllipse(circle);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(int(d * 0.7));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(circle, Qt::AlignCenter, glyph);
  f.setPixelSize(std::max(9, px / 11));
  p.setFont(f);
  p.setPen(QColor(0xf0, 0xe6, 0xe0));
  const QRectF words(tile.left() + 4, circle.bottom() + px * 0.05, tile.width() - 8, tile.bottom() - circle.bottom());
  p.drawText(words, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
  return pm;
}

}  // namespace

FileStamp file_stamp(const QString& path) {
  struct stat st;
  // Any failure of stat, not just a missing file, gives a stamp that is not present.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // Seconds and nanoseconds become one integer: 2 s and 5 ns give 2000000005.
  return FileStamp{true, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size),
                   quint64(st.st_dev), quint64(st.st_ino)};
}

PhotoMarks::PhotoMarks(PhotoList* list, MarksSeams seams) : QObject(list), list_(list), seams_(std::move(seams)) {
  // A caller may pass an empty function; the default is put back because the stamp is later called
  // without a check.
  if (!seams_.stamp) seams_.stamp = &file_stamp;
  timer_.setSingleShot(true);
  timer_.setInterval(300);
  connect(&timer_, &QTimer::timeout, this, &PhotoMarks::launch);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { changed_later({path}); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
          [this](const QString& dir) { changed_later(in_dir_.value(dir)); });
  connect(&writes_, &FolderWrites::written, this, [this](const QString& dir, const QString& name) {
    // Files with a watch of their own already report through fileChanged, so folder writes count
    // only for the others.
    const auto it = by_name_.constFind(dir + '/' + name);
    if (it != by_name_.constEnd() && !watched_.contains(*it)) changed_later({*it});
  });
  connect(ThumbLoader::get(), &ThumbLoader::failed, this, [this](const QString& path, const QString&) {
    if (stamp_.contains(path)) list_->refresh_icons(QSet<QString>{path});
  });
}

// Drops what is no longer wanted, then lets follow add the new photos. in_dir_ is rebuilt from the
// stamps that remain, so a folder loses its watch with its last photo, while photos that stay keep
// both stamp and watch.
void PhotoMarks::set_paths(const QStringList& paths) {
  const QSet<QString> keep(paths.cbegin(), paths.cend());
  QStringList unwatch;
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (keep.contains(*it)) {
      ++it;
    } else {
      unwatch << *it;
      it = watched_.erase(it);
    }
  }
  stamp_.removeIf([&keep](const auto& it) { return !keep.contains(it.key()); });
  pending_.removeIf([&keep](const QString& p) { return !keep.contains(p); });
  by_name_.removeIf([&keep](const auto& it) { return !keep.contains(it.value()); });
  QHash<QString, QStringList> dirs;
  for (auto it = stamp_.cbegin(); it != stamp_.cend(); ++it) dirs[QFileInfo(it.key()).absolutePath()] << it.key();
  for (auto it = in_dir_.cbegin(); it != in_dir_.cend(); ++it)
    if (!dirs.contains(it.key())) {
      unwatch << it.key();
      writes_.remove(it.key());
    }
  in_dir_ = std::move(dirs);
  if (!unwatch.isEmpty()) watcher_.removePaths(unwatch);
  follow(paths);
}

void PhotoMarks::add_paths(const QStringList& paths) { follow(paths); }

void PhotoMarks::follow(const QStringList& paths) {
  QStringList files, dirs, later;
  // What is left of the watch budget. With a maximum of 4000 and 3990 watched, the next ten new
  // photos are stamped here and the rest go to the worker.
  int here = seams_.files_watched_max - int(watched_.size());
  for (const QString& p : paths) {
    if (p.isEmpty() || stamp_.contains(p)) continue;
    const QFileInfo fi(p);
    const QString dir = fi.absolutePath();
    // The lookup creates the entry; an empty list means the folder is new and still needs its
    // watches.
    QStringList& mine = in_dir_[dir];
    if (mine.isEmpty()) {
      dirs << dir;
      writes_.add(dir);
    }
    mine << p;
    by_name_.insert(dir + '/' + fi.fileName(), p);
    // Only the files to watch one by one are looked at here, at most
    // files_watched_max of them; the others on a worker thread.
    if (here > 0) {
      --here;
      const FileStamp s = seams_.stamp(p);
      stamp_.insert(p, s);
      if (s.present) files << p;
    } else {
      // An empty stamp means followed but not looked at. fault does not call such a photo missing,
      // and take stores its first stamp without counting it as a change.
      stamp_.insert(p, std::nullopt);
      later << p;
    }
  }
  if (!dirs.isEmpty()) watcher_.addPaths(dirs);
  if (!files.isEmpty()) {
    // addPaths returns the files it could not watch. They must stay out of watched_, or the folder
    // writes would be ignored for them.
    const QStringList refused = watcher_.addPaths(files);
    for (const QString& p : files) watched_.insert(p);
    for (const QString& p : refused) watched_.remove(p);
  }
  if (!later.isEmpty()) {
    for (const QString& p : later) pending_.insert(p);
    // A running timer will call launch itself and take these paths along.
    if (!timer_.isActive()) launch();
  }
}

void PhotoMarks::changed_later(const QStringList& paths) {
  for (const QString& p : paths) pending_.insert(p);
  // Starting again resets the 300 ms, so a burst of signals leads to one look after the last of
  // them.
  timer_.start();
}

void PhotoMarks::launch() {
  // One look at a time; what came meanwhile waits for the next.
  if (looking_ || pending_.isEmpty()) return;
  const QStringList paths(pending_.cbegin(), pending_.cend());
  pending_.clear();
  // Both done and failed must clear this flag, or no later look would start.
  looking_ = true;
  // The callable holds copies of the paths and the stamp function, so the worker thread touches no
  // member of this object.
  auto* w = new Worker(
      [paths, stamp = seams_.stamp](const ProgressFn&, const CancelledFn& cancelled) {
        std::vector<std::pair<QString, FileStamp>> found;
        found.reserve(std::size_t(paths.size()));
        for (const QString& p : paths) {
          if (cancelled()) break;
          found.emplace_back(p, stamp(p));
        }
        return found;
      },
      this);
  connect(w, &Worker::done, this, [this, w](const std::any& r) {
    w->deleteLater();
    looking_ = false;
    // The cast must name exactly the type the callable returns, otherwise any_cast throws.
    take(std::any_cast<const std::vector<std::pair<QString, FileStamp>>&>(r));
    // Paths that came in during this look are taken up at once, unless the timer still holds them
    // back.
    if (!timer_.isActive()) launch();
  });
  connect(w, &Worker::failed, this, [this, w](const QString&) {
    w->deleteLater();
    looking_ = false;
    if (!timer_.isActive()) launch();
  });
  w->start();
}

void PhotoMarks::take(const std::vector<std::pair<QString, FileStamp>>& found) {
  QSet<QString> changed, gone_at_first;
  for (const auto& [p, now] : found) {
    const auto known = stamp_.find(p);
    if (known == stamp_.end()) continue;  // no longer followed
    if (!known->has_value()) {
      *known = now;
      if (!now.present) gone_at_first.insert(p);
      continue;
    }
    if (**known == now) continue;
    // A program that saves by renaming a new file over the old one changes the inode, so the watch
    // is dropped and set again below. A write in place keeps the inode and the watch.
    const bool other_file = !now.present || !(*known)->present || now.device != (*known)->device ||
                            now.inode != (*known)->inode;
    *known = now;
    changed.insert(p);
    // A replaced file loses its watch with the old one.
    if (other_file && watched_.remove(p)) watcher_.removePath(p);
    if (now.present && watched_.size() < seams_.files_watched_max && !watched_.contains(p)) watch(p);
  }
  if (!gone_at_first.isEmpty()) list_->refresh_icons(gone_at_first);
  for (const QString& p : changed) ThumbLoader::get()->forget(p);
  if (!changed.isEmpty()) list_->reload(changed);
  if (!changed.isEmpty() || !gone_at_first.isEmpty()) emit refreshed(changed | gone_at_first);
}

void PhotoMarks::watch(const QString& path) {
  if (watcher_.addPath(path)) watched_.insert(path);
}

std::optional<QString> PhotoMarks::fault(const QString& path) const {
  const auto known = stamp_.constFind(path);
  // A photo that is not followed is stamped on the spot. A followed one not looked at yet has no
  // stamp and goes on to the loader's failure.
  const std::optional<FileStamp> s = known != stamp_.constEnd() ? *known : seams_.stamp(path);
  if (s && !s->present) return PHOTO_MISSING;
  if (std::optional<QString> why = ThumbLoader::get()->failure(path)) {
    // An empty reason gives way to pixelgate's last failure and then to a general sentence, so the
    // photo is still marked.
    if (!why->isEmpty()) return why;
    if (std::optional<QString> loader = pixelgate::last_failure(path)) return loader;
    return QStringLiteral("Không đọc được ảnh: %1").arg(QFileInfo(path).fileName());
  }
  return std::nullopt;
}

QPixmap PhotoMarks::decorate(const QString& path, const QPixmap& icon) const {
  const std::optional<QString> why = fault(path);
  if (!why) return icon;
  if (*why == PHOTO_MISSING) return marked_tile(icon, QColor(0x8a, 0x8a, 0xa0), QStringLiteral("?"), PHOTO_MISSING);
  return marked_tile(icon, QColor(0xe0, 0x6c, 0x5a), QStringLiteral("!"), QStringLiteral("Không đọc được"));
}

QString PhotoMarks::tooltip(const QString& path) const {
  const std::optional<QString> why = fault(path);
  return why ? *why + '\n' + path : path;
}

}  // namespace ui::common
