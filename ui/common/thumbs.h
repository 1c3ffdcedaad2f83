#pragma once
// The one shared thumbnail service. `request` answers at once from the cache
// or starts a background load; `ready` (path, pixmap) follows on the GUI
// thread. Decoding never happens on the GUI thread, a path is never loaded
// twice at once, and the cache keeps at most CACHE_MAX thumbnails and
// CACHE_BYTES of pixels (the least recently requested go first).
#include "support/lrucache.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace ui::common {

class ThumbLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr int DEFAULT_SIZE = 220;
  static constexpr int CACHE_MAX = 1200;
  static constexpr qint64 CACHE_BYTES = 256ll << 20;  // pixel bytes

  // Turns a photo into an image whose longer side is at most `max_side`;
  // throws on failure. Runs on pool threads.
  using Decoder = std::function<QImage(const QString& path, int max_side)>;

  // The shared loader (GUI thread only); it lives as long as the application object.
  static ThumbLoader* get();

  // The cached thumbnail of `path` when one of at least `size` pixels (longer
  // side) is ready; otherwise a null pixmap, and `ready` follows once the
  // thumbnail is loaded. Photos that cannot be read give no `ready`.
  QPixmap request(const QString& path, std::optional<int> size = std::nullopt);

  // Thumbnails by path; value() of an unknown path gives a null pixmap, and
  // looking here does not count as a use.
  using Cache = lru::Cache<QString, QPixmap>;
  const Cache& cache() const { return cache_; }

  // Loads running or queued.
  int pending() const { return int(inflight_.size()); }

  // Replaces the decoder (tests); the default goes through the image loader.
  void set_decoder(Decoder decoder);
  // Empties the cache and forgets failed photos.
  void clear();

  // What the last load of `path` found while the file keeps the modification
  // time it had then: true when it loaded, false when it could not be read;
  // nothing when it was never loaded or has changed since.
  std::optional<bool> readable(const QString& path) const;
  // Why the last load of `path` failed (the decoder's error text, "" when it
  // gave none), while the file is unchanged; nothing otherwise.
  std::optional<QString> failure(const QString& path) const;
  // Forgets the thumbnail and the outcome of `path` (its file changed): the
  // next request loads it again.
  void forget(const QString& path);

 signals:
  void ready(const QString& path, const QPixmap& pixmap);
  // A load of `path` failed; `reason` as failure() gives it.
  void failed(const QString& path, const QString& reason);

 private:
  explicit ThumbLoader(QObject* parent);
  ~ThumbLoader() override;
  // Stops the shared loader's queue and waits for its running loads. Runs
  // while the application object is being destroyed, before Qt deletes the
  // thread pools that image conversions inside those loads still use.
  static void drain();

  struct Failure {
    qint64 mtime = -1;  // modification time of the file then
    QString reason;     // the decoder's error text, "" when it gave none
  };

  void launch(const QString& path, int size);
  void finished(const QString& path, int size, const QImage& image, bool ok, const QString& reason);

  QThreadPool pool_;
  Decoder decoder_;
  Cache cache_{CACHE_MAX, CACHE_BYTES};  // cost: pixel bytes
  QHash<QString, int> sizes_;        // size each cached thumbnail was loaded for
  QHash<QString, int> inflight_;     // path -> size being loaded
  QHash<QString, int> wanted_;       // larger size asked for during a load
  QHash<QString, Failure> failed_;   // path -> its last failed load
  QHash<QString, qint64> loaded_;    // path -> modification time of the last good load
};

}  // namespace ui::common
