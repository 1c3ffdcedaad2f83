/*
 * Turns inotify's close-after-write events into a Qt signal. add() and remove() keep two maps in
 * step, folder to watch and watch to folder. The socket notifier calls read_events() when events
 * wait, which finds the folder by its watch and emits written(). If inotify cannot start, fd_
 * stays negative and add() registers nothing.
 */
#include "common/folderwrites.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace ui::common {

FolderWrites::FolderWrites(QObject* parent) : QObject(parent) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FolderWrites::read_events);
}

FolderWrites::~FolderWrites() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWrites::add(const QString& dir) {
  if (fd_ < 0 || dir.isEmpty() || watches_.contains(dir)) return;
  const int wd = ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CLOSE_WRITE | IN_ONLYDIR);
  if (wd < 0) return;
  // The same folder under another name shares the watch; the later name is told.
  if (const QString old = dirs_.value(wd); !old.isEmpty()) watches_.remove(old);
  dirs_.insert(wd, dir);
  watches_.insert(dir, wd);
}

void FolderWrites::remove(const QString& dir) {
  const auto it = watches_.constFind(dir);
  if (it == watches_.constEnd()) return;
  ::inotify_rm_watch(fd_, *it);
  // Events still queued for this watch, the closing IN_IGNORED among them, now find no folder and
  // are skipped.
  dirs_.remove(*it);
  watches_.erase(it);
}

void FolderWrites::read_events() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    // The descriptor does not block, so the loop ends with an error result once the queue is
    // drained.
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      const char* name = buf + at + sizeof(inotify_event);
      // Advanced before any continue, so skipped events are passed too. ev.len counts the padding
      // after the name, hence strnlen() below.
      at += ssize_t(sizeof(inotify_event) + ev.len);
      if (ev.mask & IN_IGNORED) {
        if (const QString dir = dirs_.take(ev.wd); !dir.isEmpty()) watches_.remove(dir);
        continue;
      }
      if (!(ev.mask & IN_CLOSE_WRITE) || ev.len == 0) continue;
      const QString dir = dirs_.value(ev.wd);
      if (dir.isEmpty()) continue;
      emit written(dir, QFile::decodeName(QByteArray(name, qsizetype(::strnlen(name, ev.len)))));
    }
  }
}

}  // namespace ui::common
