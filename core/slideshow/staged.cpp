#include "slideshow/staged.h"

#include "support/paths.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace slideshow::detail {
namespace {

// Less room than this after a failed write counts as a full disk.
constexpr unsigned long long FULL_BYTES = 256ull << 10;

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void failed(int code, const QString& out) {
  throw UserError("Không ghi được " + safefs::name_in_folder(out) + ": " + safefs::reason_text(code) + ".");
}

// The hidden name beside `out`; a long name is shortened so that the
// temporary's stays within the system's limit.
QString temp_template(const QString& out) {
  const QFileInfo fi(out);
  QString stem = fi.fileName();
  if (stem.endsWith(QLatin1String(".mp4"))) stem.chop(4);
  auto name = [&] { return QLatin1Char('.') + stem + QStringLiteral(".tmp-XXXXXX.mp4"); };
  while (!stem.isEmpty() && enc(name()).size() > NAME_MAX) {
    stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  }
  return fi.absolutePath() + QLatin1Char('/') + name();
}

void sync_folder(const QString& dir) {
  const int fd = ::open(enc(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Staged::Staged(const QString& out) : out_(out) {
  QByteArray tmpl = enc(temp_template(out));
  const int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) failed(errno, out);
  // The video gets the permissions of the file it replaces, else those of
  // any new file.
  ::fchmod(fd, static_cast<mode_t>(paths::replacing_mode(out)));
  ::close(fd);
  temp_ = QFile::decodeName(tmpl);
}

Staged::~Staged() {
  if (!landed_) ::unlink(enc(temp_).constData());
}

void Staged::land() {
  const QByteArray temp = enc(temp_);
  const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failed(errno, out_);
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    failed(code, out_);
  }
  ::close(fd);
  if (::rename(temp.constData(), enc(out_).constData()) != 0) failed(errno, out_);
  landed_ = true;
  sync_folder(QFileInfo(out_).absolutePath());
}

std::optional<int> write_errno_in(const QByteArray& said) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!c_locale) return std::nullopt;
  for (const int code : {ENOSPC, EDQUOT, EFBIG, EROFS, EIO})
    if (said.contains(::strerror_l(code, c_locale))) return code;
  return std::nullopt;
}

bool disk_full(const QString& path) {
  struct statvfs fs;
  if (::statvfs(enc(QFileInfo(path).absolutePath()).constData(), &fs) != 0) return false;
  // The superuser may also fill the blocks kept back for it.
  const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  const bool no_inodes = fs.f_files > 0 && (::geteuid() == 0 ? fs.f_ffree : fs.f_favail) == 0;
  return blocks * fs.f_frsize < FULL_BYTES || no_inodes;
}

}  // namespace slideshow::detail
