#include "testkit/fixtures.h"

#include <QFile>
#include <stdexcept>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

TempDir::TempDir() {
  if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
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

ReadOnlyFolder::ReadOnlyFolder(const QString& dir) : dir_(QFile::encodeName(dir).toStdString()) {
  if (::geteuid() != 0) {
    ok_ = ::chmod(dir_.c_str(), 0555) == 0;
    return;
  }
  immutable_ = ok_ = set_immutable(true);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (immutable_)
    set_immutable(false);
  else if (ok_)
    ::chmod(dir_.c_str(), 0755);
}

bool ReadOnlyFolder::set_immutable(bool on) {
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace fixtures
