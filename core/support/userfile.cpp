/*
 * Opens and reads regular files by path, turning a refusal into a Failure that phrase() words in
 * Vietnamese. open() checks the path, opens it and checks the descriptor again before the QFile
 * takes it over; read() goes through open(), then collects bytes up to the caller's limit. `why`
 * may be null; open() resets it first, so a successful read() leaves None there.
 */
#include "support/userfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userfile {
namespace {

// Returns false in every case, so a caller can record the kind and leave in one statement.
bool fail(Failure* why, Failure f) {
  if (why) *why = f;
  return false;
}

// The failure of a stat or open that set `err`.
Failure failure_of(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return Failure::Missing;
    case EACCES:
    case EPERM: return Failure::Denied;
    default: return Failure::Unopenable;
  }
}

}  // namespace

bool is_regular(const QString& path) {
  struct stat st;
  // stat follows symbolic links: a link to a regular file counts, a dangling one does not.
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool open(QFile& file, const QString& path, Failure* why) {
  if (why) *why = Failure::None;
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (path.isEmpty()) return fail(why, Failure::Missing);
  if (::stat(native.constData(), &st) != 0) return fail(why, failure_of(errno));
  if (!S_ISREG(st.st_mode)) return fail(why, Failure::NotRegular);
  // Non-blocking, so a FIFO put in its place meanwhile cannot hold the open;
  // the type is checked again on what was opened.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(why, failure_of(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(why, Failure::NotRegular);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here `file` owns the descriptor and closes it; the earlier exits must close it by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return fail(why, Failure::Unopenable);
  }
  return true;
}

std::optional<QByteArray> read(const QString& path, qint64 max_bytes, Failure* why) {
  QFile file;
  if (!open(file, path, why)) return std::nullopt;
  // Refuses before allocating; a file of exactly max_bytes passes.
  if (file.size() > max_bytes) {
    fail(why, Failure::TooLarge);
    return std::nullopt;
  }
  QByteArray bytes;
  bytes.reserve(qsizetype(file.size()));
  // In chunks up to the bound: a file that grows meanwhile cannot pass it.
  constexpr qint64 CHUNK = 1 << 16;
  char buf[CHUNK];
  for (;;) {
    const qint64 n = file.read(buf, CHUNK);
    if (n < 0) {
      fail(why, Failure::Unreadable);
      return std::nullopt;
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` stays within the limit: with max_bytes 100000, a first
    // chunk of 65536 fits and a second full one (131072) is refused.
    if (bytes.size() + n > max_bytes) {
      fail(why, Failure::TooLarge);
      return std::nullopt;
    }
    bytes.append(buf, qsizetype(n));
  }
  return bytes;
}

QString phrase(Failure why) {
  switch (why) {
    case Failure::None: return {};
    case Failure::Missing: return QStringLiteral("không tìm thấy tệp");
    case Failure::NotRegular: return QStringLiteral("không phải tệp thông thường");
    case Failure::Denied: return QStringLiteral("không có quyền đọc tệp");
    case Failure::Unopenable: return QStringLiteral("không mở được tệp");
    case Failure::TooLarge: return QStringLiteral("tệp quá lớn");
    case Failure::Unreadable: return QStringLiteral("không đọc được tệp");
  }
  return {};
}

}  // namespace userfile
