/*
 * Gives tests scratch folders and puts the process or a folder into states that are hard to reach
 * otherwise: a full disk, a capped file size, an unwritable folder, a waiting FIFO. Most helpers
 * set the state up in the constructor and undo it in the destructor, so scope decides how long it
 * lasts. Those working inside a scratch folder must go before that folder does. Live scratch
 * folders are also listed in a set behind a mutex, for exits that skip destructors.
 */
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fixtures {

namespace {

// The scratch folders this process holds now. Never destroyed: exit_child
// may run while statics are going away.
std::mutex& live_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<QString>& live() {
  static auto* s = new std::set<QString>;
  return *s;
}

}  // namespace

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/OrvanAlbumTest-XXXXXX")) {
  // A throw here leaves nothing registered, which matters because the destructor does not run for
  // a half-built object.
  if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
  std::lock_guard<std::mutex> g(live_lock());
  live().insert(dir_.path());
}

TempDir::~TempDir() {
  // This body runs before dir_ is destroyed, so the path leaves the set while the folder still
  // exists.
  std::lock_guard<std::mutex> g(live_lock());
  live().erase(dir_.path());
}

void exit_child(int code) {
  {
    std::lock_guard<std::mutex> g(live_lock());
    for (const QString& p : live()) QDir(p).removeRecursively();
  }
  // Ends the process without running destructors or atexit handlers, hence the removal by hand
  // above.
  std::_Exit(code);
}

std::string read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return f.readAll().toStdString();
}

void write_all(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path.toStdString());
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void age(const QString& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // Entry 0 is the access time and entry 1 the modification time; both get the same moment.
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + path.toStdString());
}

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon makes the match cover the whole field name, not just the start of a longer one. stol
  // then skips the blanks and stops before "kB".
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return std::stol(line.substr(want.size()));
  return -1;
}

PeakGrowth::PeakGrowth() {
  // Writing 5 asks the kernel to reset the peak resident size.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the text, so a refusal by the kernel shows only once it is flushed; ok_ is
  // read after closing.
  clear.close();
  ok_ = bool(clear);
  base_kb_ = status_kb("VmRSS");
}

// Whole MiB, rounded towards zero: a growth of 2047 kB counts as 1.
long PeakGrowth::mib() const { return (status_kb("VmHWM") - base_kb_) / 1024; }

Fifo::Fifo(const QString& path) : path_(QFile::encodeName(path)) {
  if (::mkfifo(path_.constData(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
  watcher_ = std::thread([this] {
    while (!stop_) {
      // Succeeds only while someone has the reading end open (or waits in its open).
      const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        // Counted before the close, so a reader that waits for the end of the data finds the count
        // already raised. One reader that stays open over several rounds is counted more than
        // once.
        ++opened_;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

Fifo::~Fifo() {
  // The thread uses the members and the path, so it is stopped and joined before either goes;
  // destroying a thread that is still joinable would end the process.
  stop_ = true;
  watcher_.join();
  ::unlink(path_.constData());
}

ReadOnlyFolder::ReadOnlyFolder(const QString& dir) : dir_(QFile::encodeName(dir).toStdString()) {
  if (::geteuid() != 0) {
    ok_ = ::chmod(dir_.c_str(), 0555) == 0;
    return;
  }
  immutable_ = ok_ = set_immutable(true);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // Undoes whichever way was used. An immutable folder cannot be emptied, so this must happen
  // before its scratch folder is removed.
  if (immutable_)
    set_immutable(false);
  else if (ok_)
    ::chmod(dir_.c_str(), 0755);
}

bool ReadOnlyFolder::set_immutable(bool on) {
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that setting or clearing one bit keeps the others.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

SmallDisk::SmallDisk(qint64 bytes) {
  const QByteArray at = QFile::encodeName(path());
  // Without root, or if the folder cannot be made, ok_ stays false and nothing is mounted.
  if (::geteuid() != 0 || ::mkdir(at.constData(), 0755) != 0) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  ok_ = ::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ is removed, so the mount is gone by then. If the disk is still busy,
  // MNT_DETACH takes it out of the tree now and the kernel finishes later.
  if (ok_ && ::umount(QFile::encodeName(path()).constData()) != 0)
    ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::free_bytes() const {
  struct statvfs v {};
  if (::statvfs(QFile::encodeName(path()).constData(), &v) != 0) return -1;
  // Blocks available to ordinary users times the fragment size: 256 of 4096 bytes make 1048576.
  return qint64(v.f_bavail) * qint64(v.f_frsize);
}

void SmallDisk::leave_free(qint64 room) {
  const QByteArray filler = QFile::encodeName(file(".filler"));
  const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("no filler file");
  static const std::string block(4096, 'f');
  // Fills in steps of 4096 bytes, so less than `room` may remain: with 4096-byte pages and a room
  // of 10000 it stops at 8192. A failed write, as on a full disk, ends the loop too.
  while (free_bytes() > room)
    if (::write(fd, block.data(), block.size()) <= 0) break;
  ::close(fd);
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
  // Ignored before the limit drops, because the signal's default action would kill the process
  // instead of letting the write fail.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  cur_ = old.rlim_cur;
  max_ = old.rlim_max;
  rlimit small = old;
  // Only the soft limit is lowered; with the hard one untouched, the destructor can raise it again
  // without privileges.
  small.rlim_cur = rlim_t(bytes);
  ::setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit() {
  const rlimit old{rlim_t(cur_), rlim_t(max_)};
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The handler comes back last, once the small limit is gone.
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace fixtures
