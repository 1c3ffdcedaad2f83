#include "common/photomarks.h"

#include "common/photos.h"
#include "common/thumbs.h"
#include "pixelgate/pixelgate.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>

namespace ui::common {

namespace {

qint64 stamp_of(const QString& path) {
  const QFileInfo fi(path);
  return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
}

// The tile of a photo that shows no picture: a dark ground, a round badge
// and a short text.
QPixmap marked_tile(const QPixmap& icon, const QColor& badge, const QString& glyph, const QString& text) {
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

PhotoMarks::PhotoMarks(PhotoList* list) : QObject(list), list_(list) {
  timer_.setSingleShot(true);
  timer_.setInterval(300);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const QStringList paths(pending_.cbegin(), pending_.cend());
    pending_.clear();
    recheck(paths);
  });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { changed_later({path}); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
          [this](const QString& dir) { changed_later(in_dir_.value(dir)); });
  connect(ThumbLoader::get(), &ThumbLoader::failed, this, [this](const QString& path, const QString&) {
    if (stamp_.contains(path)) list_->refresh_icons(QSet<QString>{path});
  });
}

void PhotoMarks::set_paths(const QStringList& paths) {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  stamp_.clear();
  in_dir_.clear();
  pending_.clear();
  follow(paths);
}

void PhotoMarks::add_paths(const QStringList& paths) { follow(paths); }

void PhotoMarks::follow(const QStringList& paths) {
  QStringList files, dirs;
  for (const QString& p : paths) {
    if (p.isEmpty() || stamp_.contains(p)) continue;
    const qint64 s = stamp_of(p);
    stamp_.insert(p, s);
    const QString dir = QFileInfo(p).absolutePath();
    QStringList& mine = in_dir_[dir];
    if (mine.isEmpty()) dirs << dir;
    mine << p;
    if (s >= 0 && watcher_.files().size() + files.size() < FILES_WATCHED_MAX) files << p;
  }
  if (!dirs.isEmpty()) watcher_.addPaths(dirs);
  if (!files.isEmpty()) watcher_.addPaths(files);
}

void PhotoMarks::changed_later(const QStringList& paths) {
  for (const QString& p : paths) pending_.insert(p);
  timer_.start();
}

void PhotoMarks::recheck(const QStringList& paths) {
  QSet<QString> changed;
  for (const QString& p : paths) {
    const auto known = stamp_.find(p);
    if (known == stamp_.end()) continue;
    const qint64 now = stamp_of(p);
    if (now == *known) continue;
    *known = now;
    changed.insert(p);
    // A replaced file loses its watch with the old one.
    if (now >= 0 && !watcher_.files().contains(p) && watcher_.files().size() < FILES_WATCHED_MAX) watcher_.addPath(p);
  }
  if (changed.isEmpty()) return;
  for (const QString& p : changed) ThumbLoader::get()->forget(p);
  list_->reload(changed);
}

std::optional<QString> PhotoMarks::fault(const QString& path) const {
  const auto known = stamp_.constFind(path);
  const qint64 s = known != stamp_.constEnd() ? *known : stamp_of(path);
  if (s < 0) return PHOTO_MISSING;
  if (std::optional<QString> why = ThumbLoader::get()->failure(path)) {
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
