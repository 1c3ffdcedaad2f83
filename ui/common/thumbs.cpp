/*
 * Loads thumbnails on a small thread pool and keeps all bookkeeping on the GUI thread, so the
 * hashes need no lock. A request that misses the cache goes to launch, whose pool task decodes the
 * photo and queues finished back to the loader's thread; there the outcome is recorded and
 * announced. Entries in sizes_ must follow those in cache_, and good and bad outcomes are tied to
 * the file's modification time so that a changed file is tried again.
 */
#include "common/thumbs.h"

#include "common/images.h"
#include "pixelgate/pixelgate.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>
#include <new>

namespace ui::common {

namespace {

// Through the image loader: RAW files, EXIF orientation and alpha as everywhere.
QImage default_decode(const QString& path, int max_side) { return pixelgate::load(path, max_side); }

// Counts four bytes per pixel, so 220 x 147 costs 129360; widening the first factor keeps the
// product out of int range limits.
qint64 pixel_bytes(const QPixmap& pm) { return pm.isNull() ? 0 : qint64(pm.width()) * pm.height() * 4; }

// A missing file gives -1, so a failure recorded for it still matches for as long as the file
// stays missing.
qint64 mtime_of(const QString& path) {
  const QFileInfo fi(path);
  return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
}

// The QPointer turns null when the application object deletes the loader, which lets drain skip it
// and get build a new one.
QPointer<ThumbLoader>& instance() {
  static QPointer<ThumbLoader> p;
  return p;
}

}  // namespace

ThumbLoader* ThumbLoader::get() {
  auto& p = instance();
  if (!p) {
    p = new ThumbLoader(QCoreApplication::instance());
    qAddPostRoutine(&ThumbLoader::drain);
  }
  return p;
}

void ThumbLoader::drain() {
  if (ThumbLoader* p = instance()) {
    p->pool_.clear();
    p->pool_.waitForDone();
  }
}

ThumbLoader::ThumbLoader(QObject* parent) : QObject(parent), decoder_(&default_decode) {
  cache_.on_evict([this](const QString& path, const QPixmap&) { sizes_.remove(path); });
  // Half the ideal thread count, held between 2 and 4: 2 threads give 2, 6 give 3, 16 give 4.
  const int n = std::clamp(QThread::idealThreadCount() / 2, 2, 4);
  pool_.setMaxThreadCount(n);
}

ThumbLoader::~ThumbLoader() {
  pool_.clear();
  pool_.waitForDone();
}

void ThumbLoader::set_decoder(Decoder decoder) { decoder_ = decoder ? std::move(decoder) : Decoder(&default_decode); }

void ThumbLoader::clear() {
  cache_.clear();
  sizes_.clear();
  failed_.clear();
  loaded_.clear();
}

std::optional<bool> ThumbLoader::readable(const QString& path) const {
  const auto bad = failed_.constFind(path);
  const auto good = loaded_.constFind(path);
  if (bad == failed_.constEnd() && good == loaded_.constEnd()) return std::nullopt;  // no need to look at the file
  const qint64 now = mtime_of(path);
  if (bad != failed_.constEnd() && bad->mtime == now) return false;
  // The test against zero keeps a vanished file from counting as readable when both times are -1.
  if (good != loaded_.constEnd() && *good == now && now >= 0) return true;
  return std::nullopt;
}

std::optional<QString> ThumbLoader::failure(const QString& path) const {
  // The file is looked at only for a failure on record.
  const auto bad = failed_.constFind(path);
  if (bad == failed_.constEnd() || bad->mtime != mtime_of(path)) return std::nullopt;
  return bad->reason;
}

void ThumbLoader::forget(const QString& path) {
  cache_.erase(path);
  sizes_.remove(path);
  failed_.remove(path);
  loaded_.remove(path);
}

QPixmap ThumbLoader::request(const QString& path, std::optional<int> size) {
  const int s = std::max(1, size.value_or(DEFAULT_SIZE));
  if (path.isEmpty()) return {};
  // sizes_ holds the size asked for, not the pixmap's real side, so a photo smaller than the
  // request is not decoded again each time.
  if (cache_.contains(path) && sizes_.value(path) >= s) return *cache_.find(path);
  auto fl = inflight_.constFind(path);
  if (fl != inflight_.constEnd()) {
    // With 110 loading, requests for 220 and then 400 leave 400 here for finished to start;
    // smaller requests are served by the running load.
    if (*fl < s) wanted_[path] = std::max(wanted_.value(path), s);
    return {};
  }
  auto bad = failed_.constFind(path);
  if (bad != failed_.constEnd()) {
    if (bad->mtime == mtime_of(path)) return {};
    failed_.erase(bad);
  }
  launch(path, s);
  return {};
}

void ThumbLoader::launch(const QString& path, int size) {
  // Registered before the task starts, so a second request for the path finds it in flight.
  inflight_.insert(path, size);
  Decoder decode = decoder_;
  ThumbLoader* me = this;
  pool_.start([me, decode, path, size]() {
    QImage img;
    bool ok = true;
    QString reason;
    try {
      img = decode(path, size);
      // A null image counts as a failure with an empty reason.
      ok = !img.isNull();
    } catch (const std::exception& e) {
      ok = false;
      // Ours as they stand; a library's words leave the reason to the loader's record.
      if (dynamic_cast<const UserText*>(&e) || dynamic_cast<const std::bad_alloc*>(&e)) reason = reasons::text_of(e);
    } catch (...) {
      ok = false;
    }
    // The loader outlives every task: its destructor waits for the pool.
    QMetaObject::invokeMethod(
        me, [me, path, size, img, ok, reason]() { me->finished(path, size, img, ok, reason); },
        Qt::QueuedConnection);
  });
}

void ThumbLoader::finished(const QString& path, int size, const QImage& image, bool ok, const QString& reason) {
  inflight_.remove(path);
  // take() gives 0 when no larger size was asked for, and on failure it also drops that wish.
  const int again = wanted_.take(path);
  if (!ok) {
    failed_.insert(path, {mtime_of(path), reason});
    loaded_.remove(path);
    emit failed(path, reason);
    return;
  }
  loaded_.insert(path, mtime_of(path));
  failed_.remove(path);
  const QPixmap pm = pil_to_pixmap(image);
  if (cache_.insert(path, pm, size_t(pixel_bytes(pm)))) sizes_.insert(path, size);
  else sizes_.remove(path);
  // Started before `ready` is emitted, so a slot that requests the path again finds the larger
  // load in flight; `ready` then comes again if that load succeeds.
  if (again > size) launch(path, again);
  emit ready(path, pm);
}

}  // namespace ui::common
