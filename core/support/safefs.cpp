#include "support/safefs.h"

#include "support/paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefs {

namespace {

constexpr int MAX_NUMBER = 100000;
constexpr size_t BUF_SIZE = 1 << 20;

// The operations, as the messages begin.
constexpr const char* COPY = "Không chép được";
constexpr const char* MOVE = "Không chuyển được";
constexpr const char* WRITE = "Không ghi được";

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

std::string quoted(const QString& s) { return "“" + s.toStdString() + "”"; }

// The folder of a path as a message shows it.
QString shown_folder(const QString& path) {
  const int cut = path.lastIndexOf('/');
  return cut < 0 ? QStringLiteral(".") : (cut == 0 ? QStringLiteral("/") : path.left(cut));
}

QString name_of(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The sentence "<head>: <why>." with `why` as the error's reason.
[[noreturn]] void fail_why(int code, const std::string& head, const std::string& why) {
  throw Error(code, head + ": " + why + ".", why);
}

// A failure on the way to `dst` (`verb` names the operation: "Không chép
// được"); a taken name has a sentence of its own.
[[noreturn]] void fail_to(int code, const char* verb, const QString& dst) {
  if (code == EEXIST)
    throw Error(code, "Thư mục " + quoted(shown_folder(dst)) + " đã có tệp " + quoted(name_of(dst)) + ".",
                "tên đích đã có tệp khác");
  fail_why(code, std::string(verb) + " " + name_in_folder(dst), reason_text(code));
}

// The source could not be read.
[[noreturn]] void fail_source(int code, const QString& src) {
  fail_why(code, "Không đọc được tệp " + quoted(src), reason_text(code));
}

[[noreturn]] void not_a_file(const QString& src) {
  throw Error(EINVAL, quoted(src) + " không phải là một tệp thường.", "tệp gốc không phải là một tệp thường");
}

[[noreturn]] void source_changed(const QString& src, const QString& dst) {
  throw Error(EAGAIN,
              "Tệp " + quoted(src) + " thay đổi trong lúc chép sang thư mục " + quoted(shown_folder(dst)) +
                  " nên chưa chép được; hãy thử lại.",
              "tệp gốc thay đổi trong lúc chép");
}

// The copy was made but the source stays: the move failed.
[[noreturn]] void source_kept(int code, const QString& dst) {
  fail_why(code, "Không chuyển được " + name_in_folder(dst), "không xoá được tệp ở chỗ cũ (" + reason_text(code) + ")");
}

}  // namespace

// The system's reason in Vietnamese for the failures a copy or move meets;
// a number for the rare others.
std::string reason_text(int code) {
  switch (code) {
    case EACCES:
    case EPERM: return "không có quyền ghi hoặc đọc ở đó";
    case EROFS: return "ổ đĩa chỉ cho đọc, không ghi được";
    case ENOSPC: return "ổ đĩa đã đầy";
    case EDQUOT: return "đã hết phần dung lượng được phép dùng";
    case ENOENT: return "không tìm thấy tệp hoặc thư mục";
    case ENOTDIR: return "một phần của đường dẫn không phải là thư mục";
    case EISDIR: return "đường dẫn là một thư mục";
    case ENAMETOOLONG: return "tên hoặc đường dẫn quá dài";
    case EINVAL: return "tên tệp không hợp lệ với ổ đĩa này";
    case EFBIG: return "tệp quá lớn cho ổ đĩa đích";
    case EIO: return "lỗi đọc ghi của ổ đĩa";
    case EBUSY:
    case ETXTBSY: return "tệp đang được dùng";
    case EMFILE:
    case ENFILE: return "đang mở quá nhiều tệp cùng lúc";
    case ELOOP: return "đường dẫn có liên kết vòng";
    case ENODEV:
    case ENXIO: return "ổ đĩa không còn kết nối";
    case ESTALE: return "ổ mạng không còn kết nối";
    case EEXIST: return "đã có tệp hoặc thư mục cùng tên";
    case ENOTEMPTY: return "thư mục không trống";
    case EXDEV: return "không chuyển thẳng được sang ổ đĩa khác";
    case ENOMEM: return "không đủ bộ nhớ";
    case ETIMEDOUT: return "ổ đĩa hoặc mạng không trả lời kịp";
    case EAGAIN: return "tệp đang bận, hãy thử lại";
    case ENOTSUP: return "ổ đĩa này không hỗ trợ thao tác đó";
    default: break;
  }
  return "lỗi của hệ thống (mã " + std::to_string(code) + ")";
}

std::string reason_of(const QFileDevice& file) {
  // Qt words the error as qt_error_string does for its errno: matched back
  // to the code, so a full disk is told from a refused permission.
  static const int codes[] = {EACCES, EPERM,  EROFS, ENOSPC,  EDQUOT, ENOENT,    ENOTDIR, EISDIR,
                              ENAMETOOLONG,   EINVAL, EFBIG,  EIO,     EBUSY,     ETXTBSY, EMFILE,
                              ENFILE, ELOOP,  ENODEV, ENXIO,  ESTALE,  EEXIST,    ENOTEMPTY, EXDEV,
                              ENOMEM, ETIMEDOUT, EAGAIN, ENOTSUP};
  const QString said = file.errorString();
  for (int code : codes)
    if (said == qt_error_string(code)) return reason_text(code);
  switch (file.error()) {
    case QFileDevice::ResourceError: return "ổ đĩa đã đầy hoặc hệ thống đã hết tài nguyên";
    case QFileDevice::PermissionsError: return reason_text(EACCES);
    case QFileDevice::OpenError: return "không mở được tệp";
    case QFileDevice::ReadError: return "không đọc được tệp";
    case QFileDevice::WriteError: return "không ghi được tệp";
    case QFileDevice::RenameError: return "không đổi được tên tệp";
    case QFileDevice::RemoveError: return "không xoá được tệp";
    default: return "lỗi đọc ghi của hệ thống";
  }
}

int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;  // no progress and no errno: the device gave up
    data += w;
    size -= static_cast<size_t>(w);
  }
  return 0;
}

namespace {
constexpr qsizetype WHOLE_BUFFER = 1 << 20;
}

WholeFile::WholeFile(const QString& path) : file_(path) {}

WholeFile::~WholeFile() { cancel(); }

bool WholeFile::fail(int code) {
  if (reason_.empty()) {
    code_ = code;
    reason_ = reason_text(code);
  }
  return false;
}

bool WholeFile::open() {
  if (!file_.open(QIODevice::WriteOnly)) {
    reason_ = reason_of(file_);
    return false;
  }
  return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool WholeFile::drain() {
  if (!reason_.empty()) return false;
  if (buf_.isEmpty()) return true;
  const int e = write_all(file_.handle(), buf_.constData(), size_t(buf_.size()));
  buf_.clear();
  return e == 0 || fail(e);
}

qint64 WholeFile::writeData(const char* data, qint64 size) {
  if (!reason_.empty() || !file_.isOpen()) return -1;
  if (buf_.size() + size <= WHOLE_BUFFER) {
    buf_.append(data, qsizetype(size));
    return size;
  }
  if (!drain()) return -1;
  if (size >= WHOLE_BUFFER) {
    const int e = write_all(file_.handle(), data, size_t(size));
    return e == 0 ? size : (fail(e), -1);
  }
  buf_.append(data, qsizetype(size));
  return size;
}

bool WholeFile::commit() {
  if (!file_.isOpen()) {
    if (reason_.empty()) reason_ = "không mở được tệp";
    return false;
  }
  QIODevice::close();
  bool ok = drain();
  if (ok && ::fsync(file_.handle()) != 0) ok = fail(errno);
  if (!ok) {
    file_.cancelWriting();
    file_.commit();  // closes and removes the temporary file
    return false;
  }
  if (!file_.commit()) {
    reason_ = reason_of(file_);
    return false;
  }
  return true;
}

void WholeFile::cancel() {
  if (QIODevice::isOpen()) QIODevice::close();
  if (!file_.isOpen()) return;
  file_.cancelWriting();
  file_.commit();
}

std::string replace_whole(const QString& path, const QByteArray& data) {
  try {
    paths::atomic_write_bytes(path, data);
    return {};
  } catch (const UserFileError& e) {
    return reason_text(e.code().value());
  }
}

std::string name_in_folder(const QString& path) {
  return quoted(name_of(path)) + " vào thư mục " + quoted(shown_folder(path));
}

namespace {

// Metadata calls that some file systems (FAT, exFAT) refuse by design.
bool unsupported(int code) { return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP; }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

ssize_t read_full(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool write_full(int fd, const char* buf, size_t n) {
  const int e = write_all(fd, buf, n);
  if (e != 0) errno = e;
  return e == 0;
}

// Byte comparison of two open files from their start.
bool same_content(int a, int b) {
  if (::lseek(a, 0, SEEK_SET) < 0 || ::lseek(b, 0, SEEK_SET) < 0) return false;
  std::vector<char> x(BUF_SIZE), y(BUF_SIZE);
  for (;;) {
    ssize_t na = read_full(a, x.data(), x.size());
    ssize_t nb = read_full(b, y.data(), y.size());
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(na)) != 0) return false;
  }
}

// Removes the file we created at `path`, unless something else took its place.
void remove_ours(const QByteArray& path, const struct stat& ours) {
  struct stat now;
  if (::lstat(path.constData(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino)
    ::unlink(path.constData());
}

// The copy behind copy_new and the cross-device move (`verb` names which for
// the messages). `verify` compares the flushed copy with the source and
// checks that the source did not change. Returns the identity of the new
// file; `source` receives the source's.
struct stat copy_file(const QString& src, const QString& dst, const char* verb, bool durable, bool verify,
                      struct stat* source = nullptr) {
  const QByteArray s = enc(src), d = enc(dst);
  // Non-blocking until the type is known: a FIFO must not hold the open.
  Fd in(::open(s.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (in.fd < 0) fail_source(errno, src);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) fail_source(errno, src);
  if (!S_ISREG(st.st_mode)) not_a_file(src);
  ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
  if (source) *source = st;

  const int flags = O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (verify ? O_RDWR : O_WRONLY);
  Fd out(::open(d.constData(), flags, S_IRUSR | S_IWUSR));
  if (out.fd < 0) fail_to(errno, verb, dst);
  struct stat mine;
  if (::fstat(out.fd, &mine) != 0) {
    int e = errno;
    ::close(out.release());
    ::unlink(d.constData());
    fail_to(e, verb, dst);
  }
  // Every failure from here on removes the partial copy first.
  auto drop_copy = [&] {
    ::close(out.release());
    remove_ours(d, mine);
  };
  auto abort_dst = [&](int code) {
    drop_copy();
    fail_to(code, verb, dst);
  };
  auto abort_src = [&](int code) {
    drop_copy();
    fail_source(code, src);
  };

  std::vector<char> buf(BUF_SIZE);
  for (;;) {
    ssize_t n = read_full(in.fd, buf.data(), buf.size());
    if (n < 0) abort_src(errno);
    if (n == 0) break;
    if (!write_full(out.fd, buf.data(), static_cast<size_t>(n))) abort_dst(errno);
  }
  if (::fchmod(out.fd, st.st_mode & 0777) != 0 && !unsupported(errno)) abort_dst(errno);
  if (durable && ::fsync(out.fd) != 0) abort_dst(errno);
  if (verify) {
    struct stat again;
    if (::fstat(in.fd, &again) != 0) abort_src(errno);
    if (again.st_size != st.st_size || again.st_mtim.tv_sec != st.st_mtim.tv_sec ||
        again.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
      drop_copy();
      source_changed(src, dst);
    }
    if (!same_content(in.fd, out.fd)) {
      drop_copy();
      throw Error(EIO,
                  "Bản chép " + name_in_folder(dst) + " không khớp với tệp gốc " + quoted(src) +
                      " nên đã được xoá; hãy kiểm tra ổ đĩa rồi thử lại.",
                  "bản chép không khớp với tệp gốc");
    }
  }
  // Times last: reading the copy back would have touched its access time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.fd, times) != 0 && !unsupported(errno)) abort_dst(errno);
  if (durable && ::fsync(out.fd) != 0) abort_dst(errno);
  if (::close(out.release()) != 0) {
    int e = errno;
    remove_ours(d, mine);
    fail_to(e, verb, dst);
  }
  return mine;
}

void cross_move(const QString& src, const QString& dst) {
  struct stat from {};
  const struct stat mine = copy_file(src, dst, MOVE, true, true, &from);
  const QByteArray s = enc(src), d = enc(dst);
  // The copy was checked against the file that was opened; the path must
  // still name that file. A photo saved over it meanwhile is another file and
  // stays; a source removed meanwhile leaves the checked copy as the photo.
  struct stat now;
  if (::stat(s.constData(), &now) != 0) {
    const int e = errno;
    if (e == ENOENT) return;
    remove_ours(d, mine);
    source_kept(e, dst);
  }
  if (now.st_dev != from.st_dev || now.st_ino != from.st_ino) {
    remove_ours(d, mine);
    source_changed(src, dst);
  }
  if (::unlink(s.constData()) != 0 && errno != ENOENT) {
    const int e = errno;
    remove_ours(d, mine);
    source_kept(e, dst);
  }
}

void make_dirs(const QString& dir) {
  if (dir.isEmpty()) return;
  const QByteArray p = enc(dir);
  if (::mkdir(p.constData(), 0777) == 0) return;
  int e = errno;
  struct stat st;
  const std::string head = "Không tạo được thư mục " + quoted(dir);
  if (e == EEXIST) {
    if (::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    fail_why(ENOTDIR, head, "đã có một tệp trùng tên ở đó");
  }
  if (e != ENOENT) fail_why(e, head, reason_text(e));
  const int cut = dir.lastIndexOf('/');
  if (cut <= 0) fail_why(e, head, reason_text(e));
  make_dirs(dir.left(cut));
  if (::mkdir(p.constData(), 0777) != 0 && errno != EEXIST) fail_why(errno, head, reason_text(errno));
}

QString folder_of(const QString& path) {
  const int cut = path.lastIndexOf('/');
  return cut < 0 ? QString() : (cut == 0 ? QStringLiteral("/") : path.left(cut));
}

template <class Op>
QString free_name(const QString& src, const QString& dst, const QString& base, Op op) {
  make_dirs(folder_of(dst));
  const QString root = base.isEmpty() ? dst : base;
  QString candidate = dst;
  for (int n = 0;;) {
    try {
      op(src, candidate);
      return candidate;
    } catch (const Error& e) {
      if (e.code != EEXIST) throw;
    }
    do {
      if (++n > MAX_NUMBER)
        throw Error(EEXIST,
                    "Thư mục " + quoted(shown_folder(dst)) + " không còn tên trống cho " + quoted(name_of(dst)) + ".",
                    "không còn tên trống cho tệp đích");
      candidate = numbered(root, n);
    } while (candidate == dst);
  }
}

// Position of the suffix's dot in the last component, or -1.
int suffix_dot(const QString& path, int& name_start) {
  name_start = path.lastIndexOf('/') + 1;
  const int dot = path.lastIndexOf('.');
  if (dot <= name_start || dot == path.size() - 1) return -1;
  return dot;
}

}  // namespace

QString stem_of(const QString& path) {
  int start = 0;
  const int dot = suffix_dot(path, start);
  return dot < 0 ? path.mid(start) : path.mid(start, dot - start);
}

QString suffix_of_name(const QString& path) {
  int start = 0;
  const int dot = suffix_dot(path, start);
  return dot < 0 ? QString() : path.mid(dot);
}

QString numbered(const QString& path, int n) {
  int start = 0;
  const int dot = suffix_dot(path, start);
  const QString head = dot < 0 ? path : path.left(dot);
  const QString tail = dot < 0 ? QString() : path.mid(dot);
  return head + "_" + QString::number(n) + tail;
}

void copy_new(const QString& src, const QString& dst, bool durable) { copy_file(src, dst, COPY, durable, false); }

void move_new(const QString& src, const QString& dst) {
  const QByteArray s = enc(src), d = enc(dst);
  if (::renameat2(AT_FDCWD, s.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0) return;
  int e = errno;
  if (e == EXDEV) return cross_move(src, dst);
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) {
    if (e == ENOENT && ::access(s.constData(), F_OK) != 0) fail_source(e, src);
    fail_to(e, MOVE, dst);
  }
  // The file system has no exclusive rename: a hard link fails on a taken name.
  struct stat st;
  if (::lstat(s.constData(), &st) != 0) fail_source(errno, src);
  if (!S_ISREG(st.st_mode)) not_a_file(src);
  if (::link(s.constData(), d.constData()) == 0) {
    if (::unlink(s.constData()) == 0) return;
    int u = errno;
    ::unlink(d.constData());
    source_kept(u, dst);
  }
  e = errno;
  if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EXDEV || e == EMLINK || e == ENOSYS)
    return cross_move(src, dst);
  fail_to(e, MOVE, dst);
}

QString copy_free(const QString& src, const QString& dst, const QString& base) {
  return free_name(src, dst, base, [](const QString& a, const QString& b) { copy_new(a, b); });
}

QString move_free(const QString& src, const QString& dst, const QString& base) {
  return free_name(src, dst, base, [](const QString& a, const QString& b) { move_new(a, b); });
}

QString write_free(const QString& dst, const QByteArray& data) {
  const QString dir = folder_of(dst);
  make_dirs(dir);
  paths::remove_stale_temporaries(dst);
  int start = 0;
  suffix_dot(dst, start);
  const QString head = (dir.isEmpty() ? QString() : dir + "/") + "." + dst.mid(start) + ".tmp";
  // O_EXCL with mode 0666: the system's umask applies, as for any new file.
  // Named as mkstemp names them (six letters or digits), so the clean-up of
  // a cut-off write knows it.
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray tmp;
  int f = -1;
  for (int tries = 0; f < 0; ++tries) {
    QString six;
    for (int i = 0; i < 6; ++i) six += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS) - 1)]);
    tmp = enc(head + six);
    f = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The temporary file is ours; the message names the file the user asked for.
    if (f < 0 && (errno != EEXIST || tries > 100)) fail_to(errno, WRITE, dst);
  }
  Fd fd(f);
  try {
    if (!write_full(fd.fd, data.constData(), static_cast<size_t>(data.size())) || ::fsync(fd.fd) != 0)
      fail_to(errno, WRITE, dst);
    if (::close(fd.release()) != 0) fail_to(errno, WRITE, dst);
    try {
      return move_free(QFile::decodeName(tmp), dst);
    } catch (const Error& e) {
      // Said of the file being written, not of moving our temporary file.
      fail_why(e.code, std::string(WRITE) + " " + name_in_folder(dst), e.reason);
    }
  } catch (...) {
    ::unlink(tmp.constData());
    throw;
  }
}

void make_folder(const QString& dir) { make_dirs(QDir::cleanPath(dir)); }

}  // namespace safefs
