#include "updater/updater.h"

#include "support/jsonio.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "support/userfile.h"
#include "updater/models.h"

#include "color/color.h"
#include "culling/detector.h"
#include "culling/embeddings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace updater {

namespace {

constexpr qint64 CHUNK = 1 << 20;
// The staging folder's list of what the install set aside.
constexpr const char* JOURNAL = "nhat-ky";
constexpr qint64 JOURNAL_MAX = 16 << 20;

// Thrown when the user cancelled; ends the install quietly.
struct Cancel {};

struct Job {
  const Progress& progress;
  const Cancelled& cancelled;
  qint64 done = 0;
  qint64 total = 0;
  // Entries of the pack's models folder that are not model files of the
  // program, left out of the copy.
  QStringList skipped;
  void step(qint64 n) {
    done += n;
    if (progress) progress(done, total);
  }
  void poll() const {
    if (cancelled && cancelled()) throw Cancel{};
  }
};

[[noreturn]] void fail(const QString& text) { throw UserError(text); }

QByteArray enc(const QString& path) { return QFile::encodeName(path); }

QString reason(int code) { return QString::fromStdString(safefs::reason_text(code)); }

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// A path inside a pack as a message shows it: never a whole page of names.
QString shown(const QString& rel) {
  constexpr int MAX = 120;
  return rel.size() <= MAX ? rel : rel.left(40) + QStringLiteral("…") + rel.right(MAX - 41);
}

QString write_failed(const QString& what, int code) {
  return QStringLiteral("Không chép được “%1” vào thư mục tạm trong “%2”: %3.")
      .arg(shown(what), QDir::toNativeSeparators(paths::USER_DIR()), reason(code));
}

// Writes chunks from `read` (bytes read, 0 at the end, <0 on error) to a new
// file; at most `limit` bytes are taken. `what` names the entry.
void write_stream(Job& job, const QString& dst, qint64 limit, const std::function<qint64(char*, qint64)>& read,
                  const QString& what) {
  const QByteArray d = enc(dst);
  Fd out(::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (out.fd < 0) fail(write_failed(what, errno));
  std::vector<char> buf(CHUNK);
  qint64 written = 0;
  for (;;) {
    job.poll();
    errno = 0;
    const qint64 n = read(buf.data(), qint64(buf.size()));
    if (n < 0) {
      const int code = errno;
      fail(code ? QStringLiteral("Không đọc được “%1” trong nguồn cài: %2.").arg(shown(what), reason(code))
                : QStringLiteral("Không đọc được “%1” trong nguồn cài.").arg(shown(what)));
    }
    if (n == 0) break;
    written += n;
    if (written > limit) fail(QStringLiteral("Tệp “%1” trong nguồn cài lớn hơn khai báo.").arg(shown(what)));
    if (const int code = safefs::write_all(out.fd, buf.data(), size_t(n))) fail(write_failed(what, code));
    job.step(n);
  }
  if (::close(out.release()) != 0) fail(write_failed(what, errno));
}

// write_stream from the regular file open (non-blocking) as `fd`.
void copy_fd(Job& job, int fd, const QString& dst, qint64 limit, const QString& what) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  write_stream(job, dst, limit,
               [fd](char* b, qint64 n) {
                 for (;;) {
                   const ssize_t r = ::read(fd, b, size_t(n));
                   if (r >= 0 || errno != EINTR) return qint64(r);
                 }
               },
               what);
}

// Creates `rel`'s folders below `base` (which exists). Throws with the reason.
void make_dirs(const QString& base, const QString& rel, const QString& what) {
  QString path = base;
  for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + part;
    const QByteArray p = enc(path);
    if (::mkdir(p.constData(), 0755) == 0) continue;
    int code = errno;
    struct stat st;
    if (code == EEXIST) {
      if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      code = ENOTDIR;
    }
    fail(write_failed(what, code));
  }
}

// Whether the disk of `dir` has room for `bytes` (or says nothing of its room).
bool enough_space(const QString& dir, qint64 bytes) {
  const qint64 free = QStorageInfo(dir).bytesAvailable();
  return free < 0 || free >= bytes;
}

// --- the pack's listing ---

// Whether `inner` is `outer` or lies inside it, links resolved.
bool inside(const QString& inner, const QString& outer) {
  const QString a = QFileInfo(inner).canonicalFilePath(), b = QFileInfo(outer).canonicalFilePath();
  if (a.isEmpty() || b.isEmpty()) return false;
  return a == b || a.startsWith(b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/'));
}

// One entry of a pack, as listed before anything is copied.
struct Item {
  QString rel;  // "/"-separated, below the chosen folder or the archive's top
  bool dir = false;
  qint64 size = 0;
  dev_t dev = 0;  // folder packs: the file the listing saw
  ino_t ino = 0;
  zip_uint64_t index = 0;  // archives: the member
  QString name;            // archives: the member's name as stored
  bool skip = false;       // left out of the copy
};

// Folders a pack entry lies below (a folder counts itself).
int depth_of(const Item& it) {
  const int parts = int(it.rel.count(QLatin1Char('/'))) + 1;
  return it.dir ? parts : parts - 1;
}

QString too_deep(const QString& label) {
  return QStringLiteral("“%1” có thư mục lồng sâu hơn %2 cấp nên không được cài.").arg(label).arg(MAX_DEPTH);
}

// Lists a pack folder as a .zip is checked, before anything is copied, from
// file descriptors (no path grows with the depth): no link, nothing but
// regular files and folders, at most MAX_ENTRIES entries, MAX_BYTES bytes and
// MAX_DEPTH levels. Parents come before their entries.
std::vector<Item> scan_folder(Job& job, int root, const QString& label) {
  std::vector<Item> items;
  qint64 bytes = 0;
  std::function<void(int, const QString&, int)> walk = [&](int dirfd, const QString& prefix, int depth) {
    if (depth > MAX_DEPTH) fail(too_deep(label));
    Fd listing(::dup(dirfd));
    DIR* d = listing.fd >= 0 ? ::fdopendir(listing.fd) : nullptr;
    if (!d)
      fail(QStringLiteral("Không đọc được thư mục “%1” trong “%2”: %3.")
               .arg(shown(prefix.isEmpty() ? QStringLiteral(".") : prefix), label, reason(errno)));
    listing.release();
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names.emplace_back(e->d_name);
      if (qint64(items.size() + names.size()) > MAX_ENTRIES) break;
    }
    ::closedir(d);
    for (const QByteArray& n : names) {
      job.poll();
      const QString name = QFile::decodeName(n);
      const QString rel = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
      if (qint64(items.size()) >= MAX_ENTRIES)
        fail(QStringLiteral("Thư mục “%1” có quá nhiều mục (tối đa %2) nên không được cài.").arg(label).arg(MAX_ENTRIES));
      struct stat st;
      if (::fstatat(dirfd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        fail(QStringLiteral("Không đọc được “%1” trong “%2”: %3.").arg(shown(rel), label, reason(errno)));
      if (S_ISLNK(st.st_mode))
        fail(QStringLiteral("Thư mục “%1” có liên kết “%2” nên không được cài.").arg(label, shown(rel)));
      Item it;
      it.rel = rel;
      it.dir = S_ISDIR(st.st_mode);
      it.dev = st.st_dev;
      it.ino = st.st_ino;
      if (it.dir) {
        items.push_back(it);
        if (depth + 1 > MAX_DEPTH) fail(too_deep(label));
        Fd sub(::openat(dirfd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) fail(QStringLiteral("Không đọc được thư mục “%1” trong “%2”: %3.").arg(shown(rel), label, reason(errno)));
        walk(sub.fd, rel, depth + 1);
      } else if (S_ISREG(st.st_mode)) {
        it.size = st.st_size;
        bytes += it.size;
        if (bytes > MAX_BYTES)
          fail(QStringLiteral("Thư mục “%1” quá lớn (tối đa %2 GB) nên không được cài.").arg(label).arg(MAX_BYTES >> 30));
        items.push_back(it);
      } else {
        fail(QStringLiteral("Thư mục “%1” có mục “%2” không phải tệp thường nên không được cài.").arg(label, shown(rel)));
      }
    }
  };
  walk(root, {}, 0);
  return items;
}

// The part of a pack's paths before its pack folders: "" at its top, "Top/"
// inside its one top folder, a null string when it holds none.
QString pack_prefix(const std::vector<Item>& items) {
  auto holds = [&](const QString& prefix) {
    for (const Item& it : items) {
      if (!it.rel.startsWith(prefix)) continue;
      const QString rest = it.rel.mid(prefix.size());
      const QString first = rest.section(QLatin1Char('/'), 0, 0);
      if (PACK_FOLDERS().contains(first) && (it.dir || rest.contains(QLatin1Char('/')))) return true;
    }
    return false;
  };
  if (holds(QStringLiteral(""))) return QStringLiteral("");
  QSet<QString> tops;
  bool top_is_dir = false;
  for (const Item& it : items) {
    const QString first = it.rel.section(QLatin1Char('/'), 0, 0);
    tops.insert(first);
    top_is_dir = top_is_dir || it.dir || it.rel.contains(QLatin1Char('/'));
  }
  if (tops.size() == 1 && top_is_dir && holds(*tops.begin() + QLatin1Char('/'))) return *tops.begin() + QLatin1Char('/');
  return {};
}

// Marks what of the pack's models folder the program does not use (anything
// but a model file of MODEL_FILES directly in it) to be left out, and notes
// it in `job`. Returns the bytes to copy.
qint64 leave_out(Job& job, std::vector<Item>& items) {
  const QString prefix = pack_prefix(items);
  qint64 bytes = 0;
  const QString models = prefix.isNull() ? QString() : prefix + QStringLiteral("models/");
  for (Item& it : items) {
    if (!models.isEmpty() && it.rel.startsWith(models)) {
      const QString rest = it.rel.mid(models.size());
      const QString entry = rest.section(QLatin1Char('/'), 0, 0);
      if (it.dir || rest.contains(QLatin1Char('/')) || !detail::known_model(entry)) {
        it.skip = true;
        if (!job.skipped.contains(entry)) job.skipped << entry;
        continue;
      }
    }
    if (!it.dir) bytes += it.size;
  }
  return bytes;
}

// Copies the listed entries of the folder open as `root` below `dst`. Each is
// opened inside its opened folder without following a link and must be the
// very file or folder the listing saw.
void copy_folder(Job& job, int root, const std::vector<Item>& items, const QString& dst, const QString& label) {
  const auto changed = [&](const QString& rel) {
    fail(QStringLiteral("“%1” trong “%2” đổi trong lúc chép nên không được cài.").arg(shown(rel), label));
  };
  struct Open {
    QString rel;
    Fd fd;
  };
  std::vector<Open> open;  // the folders above the entry, from the top
  for (const Item& it : items) {
    if (it.skip) continue;
    job.poll();
    const int cut = int(it.rel.lastIndexOf(QLatin1Char('/')));
    const QString parent = cut < 0 ? QString() : it.rel.left(cut);
    while (!open.empty() && open.back().rel != parent) open.pop_back();
    const int dirfd = open.empty() ? root : open.back().fd.fd;
    if (!parent.isEmpty() && open.empty()) changed(it.rel);
    const QByteArray name = enc(it.rel.mid(cut + 1));
    if (!it.dir && detail::seams().before_copy) detail::seams().before_copy(it.rel);
    Fd fd(::openat(dirfd, name.constData(),
                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (it.dir ? O_DIRECTORY : 0)));
    if (fd.fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) changed(it.rel);
      fail(QStringLiteral("Không đọc được “%1” trong “%2”: %3.").arg(shown(it.rel), label, reason(errno)));
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || st.st_dev != it.dev || st.st_ino != it.ino ||
        (it.dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
      changed(it.rel);
    if (it.dir) {
      // Its parent was made before it.
      make_dirs(parent.isEmpty() ? dst : dst + QLatin1Char('/') + parent, it.rel.mid(cut + 1), it.rel);
      open.push_back({it.rel, std::move(fd)});
      continue;
    }
    copy_fd(job, fd.fd, dst + QLatin1Char('/') + it.rel, it.size, it.rel);
  }
}

// --- archives ---

// A member name that stays inside the folder it is unpacked into: relative,
// no ".." part, "\" counted as a separator.
bool safe_name(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) return false;
  if (name.size() >= 2 && name[1] == QLatin1Char(':')) return false;  // "C:..."
  QString n = name;
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  for (const QString& part : n.split(QLatin1Char('/')))
    if (part == QStringLiteral("..")) return false;
  return true;
}

bool is_link(zip_t* z, zip_uint64_t i) {
  zip_uint8_t os = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &os, &attr) != 0) return false;
  return os == ZIP_OPSYS_UNIX && S_ISLNK(mode_t(attr >> 16));
}

struct Zip {
  zip_t* z = nullptr;
  ~Zip() {
    if (z) zip_discard(z);
  }
};

void unpack(Job& job, const QString& file, const QString& dst, const Status& status) {
  int err = 0;
  Zip zip;
  zip.z = zip_open(enc(file).constData(), ZIP_RDONLY, &err);
  const QString label = QFileInfo(file).fileName();
  if (!zip.z) fail(QStringLiteral("Không mở được tệp .zip “%1”.").arg(label));
  const zip_int64_t count = zip_get_num_entries(zip.z, 0);
  if (count < 0 || count > MAX_ENTRIES)
    fail(QStringLiteral("Tệp .zip có quá nhiều mục (tối đa %1).").arg(MAX_ENTRIES));
  // Every member is checked before anything is written.
  std::vector<Item> members;
  QSet<QString> names;  // as unpacked: two members must not land on one path
  qint64 bytes = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.z, zip_uint64_t(i), 0, &st) != 0 || !st.name || !(st.valid & ZIP_STAT_SIZE))
      fail(QStringLiteral("Tệp .zip bị hỏng."));
    const QString name = QString::fromUtf8(st.name);
    if (!safe_name(name) || is_link(zip.z, zip_uint64_t(i)))
      fail(QStringLiteral("Tệp .zip có mục không an toàn (“%1”) nên không được cài.").arg(shown(name)));
    QString unpacked = name;
    unpacked.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool dir = unpacked.endsWith(QLatin1Char('/'));
    unpacked = QDir::cleanPath(unpacked);
    if (unpacked == QStringLiteral(".")) continue;
    if (names.contains(unpacked))
      fail(QStringLiteral("Tệp .zip có hai mục cùng tên (“%1”) nên không được cài.").arg(shown(name)));
    names.insert(unpacked);
    if (st.size > zip_uint64_t(MAX_BYTES) || bytes + qint64(st.size) > MAX_BYTES)
      fail(QStringLiteral("Tệp .zip quá lớn khi giải nén (tối đa %1 GB).").arg(MAX_BYTES >> 30));
    bytes += qint64(st.size);
    Item it;
    it.rel = unpacked;
    it.dir = dir;
    it.size = qint64(st.size);
    it.index = zip_uint64_t(i);
    it.name = name;
    if (depth_of(it) > MAX_DEPTH) fail(too_deep(label));
    members.push_back(it);
  }
  job.total = leave_out(job, members);
  if (!enough_space(dst, job.total)) fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
  if (status) status(QStringLiteral("Đang giải nén “%1”…").arg(label));
  QSet<QString> made;  // folders made already, with all above them
  const auto folder = [&](const QString& rel, const QString& what) {
    if (made.contains(rel)) return;
    make_dirs(dst, rel, what);
    made.insert(rel);
  };
  for (const Item& m : members) {
    if (m.skip) continue;
    job.poll();
    if (m.dir) {
      folder(m.rel, m.name);
      continue;
    }
    if (m.rel.contains(QLatin1Char('/'))) folder(m.rel.section(QLatin1Char('/'), 0, -2), m.name);
    zip_file_t* zf = zip_fopen_index(zip.z, m.index, 0);
    if (!zf) fail(QStringLiteral("Không đọc được “%1” trong tệp .zip.").arg(shown(m.name)));
    try {
      write_stream(job, dst + QLatin1Char('/') + m.rel, m.size,
                   [zf](char* b, qint64 n) { return qint64(zip_fread(zf, b, zip_uint64_t(n))); }, m.name);
    } catch (...) {
      zip_fclose(zf);
      throw;
    }
    zip_fclose(zf);
  }
}

// --- install ---

// Every JSON file of the pack must read (a scene profile nested a hundred
// thousand levels deep would crash whoever lists the scenes); the first that
// does not, relative to `root`, or "".
QString unreadable_json(const QString& root) {
  QDirIterator it(root, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (!jsonio::read_file(file)) return QDir(root).relativeFilePath(file);
  }
  return {};
}

// The folder of the unpacked source that holds the pack folders: its top, or
// its only top folder.
QString pack_root(const QString& dir) {
  auto holds = [](const QString& d) {
    for (const QString& f : PACK_FOLDERS())
      if (QFileInfo(d + QLatin1Char('/') + f).isDir()) return true;
    return false;
  };
  if (holds(dir)) return dir;
  const QFileInfoList top = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  if (top.size() == 1 && top[0].isDir() && holds(top[0].filePath())) return top[0].filePath();
  return {};
}

// The staging folder's journal: a line "aside-N <target>" (the target's path
// percent-encoded) for every installed entry that is set aside, written
// before the first one is, and "undo" once a rollback starts. A later start
// reads it (settle_staging) when the install was killed.
class Journal {
 public:
  explicit Journal(const QString& stage) : path_(stage + QLatin1Char('/') + QLatin1String(JOURNAL)) {}
  void write(const QByteArray& lines) {
    if (fd_.fd < 0) fd_.fd = ::open(enc(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A kill keeps the order of this write and the renames after it; the
    // sync is for a power cut.
    int code = fd_.fd < 0 ? errno : safefs::write_all(fd_.fd, lines.constData(), size_t(lines.size()));
    if (code == 0 && ::fdatasync(fd_.fd) != 0) code = errno;
    if (code != 0)
      fail(QStringLiteral("Không ghi được nhật ký cài đặt vào thư mục người dùng “%1”: %2. Chưa cài tệp nào, thư mục "
                          "tài nguyên giữ nguyên.")
               .arg(QDir::toNativeSeparators(paths::USER_DIR()), reason(code)));
  }

 private:
  QString path_;
  Fd fd_;
};

bool rename_to(const QString& from, const QString& to) {
  return ::renameat2(AT_FDCWD, enc(from).constData(), AT_FDCWD, enc(to).constData(), RENAME_NOREPLACE) == 0;
}

bool present(const QString& path) {
  struct stat st;
  return ::lstat(enc(path).constData(), &st) == 0;
}

void seam(const char* step, const QString& target) {
  if (detail::seams().step) detail::seams().step(step, target);
}

// What move_in put in place.
struct Moved {
  std::vector<int> counts;  // entries moved into each pack folder, in PACK_FOLDERS order
  QStringList models;       // the model files among them
};

// The entries of each of root's pack folders, in PACK_FOLDERS order (none
// where the pack has no such folder).
using PackEntries = std::vector<QFileInfoList>;
PackEntries pack_entries(const QString& root) {
  PackEntries out;
  for (const QString& f : PACK_FOLDERS()) {
    const QString from = root + QLatin1Char('/') + f;
    out.push_back(QFileInfo(from).isDir()
                      ? QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                      : QFileInfoList());
  }
  return out;
}

// Moves every entry of the pack folders into RES_DL. Same-named entries are
// set aside in the staging folder first (as its journal says) and put back
// if any move fails.
Moved move_in(const PackEntries& pack, const QString& stage) {
  struct Move {
    QString from, target, aside;
    size_t folder = 0;
    bool set_aside = false, placed = false;
  };
  std::vector<Move> moves;
  Moved out{std::vector<int>(size_t(PACK_FOLDERS().size()), 0), {}};
  QByteArray journal;
  for (size_t k = 0; k < pack.size(); ++k) {
    const QFileInfoList& entries = pack[k];
    if (entries.isEmpty()) continue;
    const QString into = paths::RES_DL() + QLatin1Char('/') + PACK_FOLDERS()[qsizetype(k)];
    if (!QDir().mkpath(into) || !QFileInfo(into).isDir())
      fail(QStringLiteral("Không tạo được thư mục tài nguyên “%1”.").arg(QDir::toNativeSeparators(into)));
    for (const QFileInfo& e : entries) {
      Move m{e.filePath(), into + QLatin1Char('/') + e.fileName(), {}, k};
      if (present(m.target)) {
        const QString name = QStringLiteral("aside-") + QString::number(moves.size());
        m.aside = stage + QLatin1Char('/') + name;
        journal += name.toLatin1() + ' ' + QFile::encodeName(m.target).toPercentEncoding() + '\n';
      }
      moves.push_back(m);
    }
  }
  Journal log(stage);
  if (!journal.isEmpty()) log.write(journal);

  size_t n = 0;
  try {
    for (; n < moves.size(); ++n) {
      Move& m = moves[n];
      const QString name = QFileInfo(m.target).fileName();
      if (!m.aside.isEmpty()) {
        if (std::rename(enc(m.target).constData(), enc(m.aside).constData()) != 0)
          fail(QStringLiteral("Không thay được “%1” trong thư mục tài nguyên: %2.").arg(name, reason(errno)));
        m.set_aside = true;
        seam("aside", m.target);
      }
      if (!rename_to(m.from, m.target))
        fail(QStringLiteral("Không chép được “%1” vào thư mục tài nguyên “%2”: %3.")
                 .arg(name, QDir::toNativeSeparators(QFileInfo(m.target).absolutePath()), reason(errno)));
      m.placed = true;
      seam("placed", m.target);
    }
  } catch (...) {
    // Back as it was: each new entry goes into the staging folder (removed
    // with it), then the old one back into its place.
    try {
      log.write("undo\n");
    } catch (const UserError&) {
      // the rollback goes on
    }
    for (size_t i = std::min(n + 1, moves.size()); i-- > 0;) {
      const Move& m = moves[i];
      if (m.placed) rename_to(m.target, stage + QStringLiteral("/undone-") + QString::number(i));
      if (m.set_aside) {
        seam("undo", m.target);
        rename_to(m.aside, m.target);
      }
    }
    throw;
  }
  for (const Move& m : moves) {
    ++out.counts[m.folder];
    if (m.folder == 0) out.models << QFileInfo(m.target).fileName();
  }
  return out;
}

// When a model installed now is first used.
QString model_lines(const QStringList& models) {
  QStringList lines;
  for (const ModelFile& m : MODEL_FILES()) {
    if (!models.contains(m.name)) continue;
    const QString name = QStringLiteral("“%1”").arg(m.name);
    if (m.name == QString::fromUtf8(culling::EMB_PCA)) continue;  // said with its model
    QString when;
    if (m.name == QString::fromUtf8(culling::YUNET_MODEL))
      when = QStringLiteral("được dùng từ lần lọc ảnh tới và khi căn khung theo khuôn mặt; ảnh đã lọc trước đó giữ "
                            "kết quả cũ đến khi tệp ảnh thay đổi");
    else if (m.name == QString::fromUtf8(culling::EMB_MODEL))
      when = QStringLiteral("được dùng sau khi mở lại chương trình");
    else
      when = QStringLiteral("được dùng từ lần tách nền tới trong thẻ Màu & Tách nền");
    QString files = name;
    if (m.name == QString::fromUtf8(culling::EMB_MODEL) && models.contains(QString::fromUtf8(culling::EMB_PCA)))
      files += QStringLiteral(" cùng tệp chiếu “%1”").arg(QString::fromUtf8(culling::EMB_PCA));
    lines << QStringLiteral("• %1 (%2): %3.").arg(m.role, files, when);
  }
  // The projection alone serves the model already installed.
  if (models.contains(QString::fromUtf8(culling::EMB_PCA)) && !models.contains(QString::fromUtf8(culling::EMB_MODEL)))
    lines << QStringLiteral("• Gom ảnh cùng khoảnh khắc (tệp chiếu “%1”): được dùng sau khi mở lại chương trình.")
                 .arg(QString::fromUtf8(culling::EMB_PCA));
  return lines.join(QLatin1Char('\n'));
}

QString skipped_line(const QStringList& skipped) {
  QStringList names;
  for (const QString& s : skipped.mid(0, 5)) names << QStringLiteral("“%1”").arg(shown(s));
  QString list = names.join(QStringLiteral(", "));
  if (skipped.size() > 5) list += QStringLiteral(" và %1 mục khác").arg(skipped.size() - 5);
  return QStringLiteral("Đã bỏ qua %1 tệp trong “models” không phải mô hình chương trình dùng: %2.")
      .arg(skipped.size())
      .arg(list);
}

// What was installed and when the program uses it.
QString installed_text(const Moved& moved, const QStringList& skipped) {
  const QString kinds[] = {QStringLiteral("tệp mô hình"), QStringLiteral("mục cảnh mockup"),
                           QStringLiteral("ảnh chữ")};
  const std::vector<int>& counts = moved.counts;
  QStringList parts;
  for (size_t k = 0; k < counts.size() && k < std::size(kinds); ++k)
    if (counts[k] > 0) parts << QString::number(counts[k]) + QLatin1Char(' ') + kinds[k];
  QString text;
  if (parts.isEmpty()) {
    text = QStringLiteral("Không có tệp mới nào để cài.");
  } else {
    const QString last = parts.takeLast();
    text = QStringLiteral("Đã cài %1 vào “%2”.")
               .arg(parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" và ") + last,
                    QDir::toNativeSeparators(paths::RES_DL()));
  }
  if (!moved.models.isEmpty()) text += QLatin1Char('\n') + model_lines(moved.models);
  if (counts.size() > 1 && counts[1] > 0)
    text += QStringLiteral(
        "\nCảnh mockup mới có ngay trong thẻ Thư viện; thẻ Mockup thấy chúng sau khi mở lại chương trình.");
  if (counts.size() > 2 && counts[2] > 0)
    text += QStringLiteral(
        "\nẢnh chữ mới có ngay trong thẻ Thư viện; danh sách ảnh chữ của thẻ Thiết kế có chúng sau khi mở lại "
        "chương trình.");
  if (!skipped.isEmpty()) text += QLatin1Char('\n') + skipped_line(skipped);
  return text;
}

// The entries of the pack folders that would replace installed ones, as
// "models/x.onnx".
QStringList replaced_entries(const PackEntries& pack) {
  QStringList out;
  for (size_t k = 0; k < pack.size(); ++k) {
    const QString& f = PACK_FOLDERS()[qsizetype(k)];
    for (const QFileInfo& e : pack[k])
      if (present(paths::RES_DL() + QLatin1Char('/') + f + QLatin1Char('/') + e.fileName()))
        out << f + QLatin1Char('/') + e.fileName();
  }
  return out;
}

Verdict refusal(const QString& text, const QString& detail = {}) {
  Verdict v{false, text};
  v.detail = detail;
  return v;
}

// Fills a fresh folder inside a temporary one in USER_DIR with `fill`, checks
// its model files, asks before installed entries are replaced, then moves its
// pack folders into RES_DL; the temporary folder goes in every case.
Verdict staged(const QString& label, const Progress& progress, const Cancelled& cancelled, const Status& status,
               const Confirm& confirm, const std::function<void(Job&, const QString& unpacked)>& fill) {
  QTemporaryDir stage(paths::USER_DIR() + QStringLiteral("/.cai-tai-nguyen-XXXXXX"));
  if (!stage.isValid()) return {false, QStringLiteral("Không tạo được thư mục tạm trong thư mục người dùng.")};
  const QString unpacked = stage.path() + QStringLiteral("/nguon");
  Job job{progress, cancelled, 0, 0, {}};
  try {
    fill(job, unpacked);
    job.poll();
    const QString root = pack_root(unpacked);
    if (root.isEmpty())
      return {false,
              QStringLiteral("“%1” không có thư mục models, mockup hay text_png nên không có gì để cài.").arg(label)};
    if (const QString bad = unreadable_json(root); !bad.isEmpty())
      return {false, QStringLiteral("“%1” có tệp “%2” bị hỏng (không đọc được hoặc lồng quá sâu) nên không được cài.")
                         .arg(label, shown(bad))};
    // Each model is loaded here, from the copy that will be moved in.
    detail::check_models(root + QStringLiteral("/models"), stage.path(), [&](const QString& name) {
      job.poll();
      if (status) status(QStringLiteral("Đang thử nạp mô hình “%1”…").arg(name));
    });
    job.poll();
    const PackEntries pack = pack_entries(root);
    if (const QStringList replaced = replaced_entries(pack); !replaced.isEmpty() && confirm && !confirm(replaced)) {
      Verdict kept{false, QStringLiteral("Chưa cài gì: bạn đã chọn giữ các mục đã có, thư mục tài nguyên giữ nguyên.")};
      kept.declined = true;
      return kept;
    }
    if (status) status(QStringLiteral("Đang cài vào thư mục tài nguyên…"));
    return {true, installed_text(move_in(pack, stage.path()), job.skipped)};
  } catch (const Cancel&) {
    return {false, {}};
  } catch (const UserError& e) {
    return refusal(e.text(), e.detail());
  } catch (const std::exception& e) {
    return refusal(reasons::text_of(e), reasons::detail_of(e));
  }
}

// Puts back what a killed install in `stage` left set aside, as its journal
// says; the number put back.
int settle_one(const QString& stage) {
  const std::optional<QByteArray> text = userfile::read(stage + QLatin1Char('/') + QLatin1String(JOURNAL), JOURNAL_MAX);
  if (!text) return 0;
  const QList<QByteArray> lines = text->split('\n');
  bool undo = false;
  struct Aside {
    QString aside, target;
  };
  std::vector<Aside> asides;
  QStringList folders;
  for (const QString& f : PACK_FOLDERS()) folders << QDir::cleanPath(paths::RES_DL() + QLatin1Char('/') + f);
  static const QRegularExpression name(QStringLiteral("^aside-[0-9]{1,9}$"));
  for (const QByteArray& line : lines) {
    if (line == "undo") undo = true;
    const int space = int(line.indexOf(' '));
    if (space < 0) continue;
    const QString aside = QString::fromLatin1(line.left(space));
    const QString target = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(space + 1)));
    const QFileInfo t(target);
    // Only an entry of a pack folder of the resource folder.
    if (!name.match(aside).hasMatch() || t.fileName().isEmpty() || t.fileName() == QStringLiteral(".") ||
        t.fileName() == QStringLiteral("..") || target.contains(QChar(0)) ||
        !folders.contains(QDir::cleanPath(t.absolutePath())))
      continue;
    asides.push_back({stage + QLatin1Char('/') + aside, target});
  }
  int back = 0;
  for (auto it = asides.rbegin(); it != asides.rend(); ++it) {
    if (!present(it->aside)) continue;  // not set aside, or put back already
    // A rollback had begun: what stands in the place is the new entry, or
    // part of it.
    if (undo && present(it->target)) rename_to(it->target, it->aside + QStringLiteral("-undone"));
    if (!present(it->target) && rename_to(it->aside, it->target)) ++back;
  }
  return back;
}

}  // namespace

const QStringList& PACK_FOLDERS() {
  static const QStringList folders{QStringLiteral("models"), QStringLiteral("mockup"), QStringLiteral("text_png")};
  return folders;
}

const QStringList& MODEL_SUFFIXES() {
  static const QStringList suffixes{QStringLiteral("onnx"), QStringLiteral("npz")};
  return suffixes;
}

QString offline_text() {
  return QStringLiteral(
      "Máy này không tải được tài nguyên qua mạng. Bạn có thể cài từ một thư mục hoặc tệp .zip có sẵn.");
}

Verdict ensure_resources(const Progress&, const Status&, const Cancelled&) {
  if (QFileInfo(paths::RES_DL() + QStringLiteral("/models")).isDir()) return {true, {}};
  return {false, offline_text()};
}

Verdict install_from(const QString& source, const Progress& progress, const Status& status,
                     const Cancelled& cancelled, const Confirm& confirm) {
  const QFileInfo src(source);
  if (!src.exists()) return {false, QStringLiteral("Không tìm thấy “%1”.").arg(source)};
  if (!src.isDir() && !userfile::is_regular(source))
    return {false, QStringLiteral("“%1” không phải thư mục hay tệp .zip.").arg(src.fileName())};
  // Copying a folder that holds the resource folder (or the temporary one,
  // in USER_DIR) would copy into itself.
  const QString label = src.fileName().isEmpty() ? QDir::toNativeSeparators(source) : src.fileName();
  if (src.isDir() && (inside(paths::RES_DL(), source) || inside(paths::USER_DIR(), source)))
    return {false, QStringLiteral("Thư mục “%1” chứa chính thư mục tài nguyên của chương trình nên không cài từ đó "
                                  "được; hãy chọn thư mục của gói tài nguyên.")
                       .arg(label)};
  return staged(label, progress, cancelled, status, confirm, [&](Job& job, const QString& unpacked) {
    if (::mkdir(enc(unpacked).constData(), 0755) != 0) fail(write_failed(QStringLiteral("nguon"), errno));
    if (src.isDir()) {
      // The chosen folder itself may be reached through a link; nothing in it.
      Fd root(::open(enc(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (root.fd < 0) fail(QStringLiteral("Không mở được thư mục “%1”: %2.").arg(label, reason(errno)));
      std::vector<Item> items = scan_folder(job, root.fd, label);
      job.total = leave_out(job, items);
      if (!enough_space(unpacked, job.total)) fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
      if (status) status(QStringLiteral("Đang chép tài nguyên từ “%1”…").arg(label));
      if (progress) progress(0, job.total);
      copy_folder(job, root.fd, items, unpacked, label);
    } else {
      unpack(job, source, unpacked, status);
    }
  });
}

Verdict install_models(const QStringList& files, const Progress& progress, const Status& status,
                       const Cancelled& cancelled, const Confirm& confirm) {
  if (files.isEmpty()) return {false, {}};
  return staged(QFileInfo(files.front()).fileName(), progress, cancelled, status, confirm,
                [&](Job& job, const QString& unpacked) {
    // Every file is checked before anything is copied.
    QSet<QString> names;
    std::vector<qint64> sizes;
    for (const QString& file : files) {
      const QFileInfo fi(file);
      const QString name = fi.fileName();
      if (!MODEL_SUFFIXES().contains(fi.suffix().toLower()))
        fail(QStringLiteral("“%1” không phải tệp mô hình (.onnx) hay tệp chiếu (.npz) nên không được cài.").arg(name));
      if (!fi.isFile())
        fail(QStringLiteral("“%1” không phải một tệp thường nên không được cài.").arg(name));
      if (fi.size() > MAX_MODEL_BYTES)
        fail(QStringLiteral("Tệp “%1” lớn hơn %2 GB nên không phải tệp mô hình dùng được.")
                 .arg(name)
                 .arg(MAX_MODEL_BYTES >> 30));
      if (names.contains(name)) fail(QStringLiteral("Đã chọn hai tệp cùng tên “%1”.").arg(name));
      if (!detail::known_model(name)) fail(unknown_model_text(name));
      names.insert(name);
      sizes.push_back(fi.size());
      job.total += fi.size();
    }
    const QString into = unpacked + QStringLiteral("/models");
    make_dirs(QFileInfo(unpacked).absolutePath(), QStringLiteral("nguon/models"), QStringLiteral("models"));
    if (!enough_space(into, job.total)) fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
    if (progress) progress(0, job.total);
    for (size_t i = 0; i < size_t(files.size()); ++i) {
      const QString& file = files[qsizetype(i)];
      const QString name = QFileInfo(file).fileName();
      if (status) status(QStringLiteral("Đang chép “%1”…").arg(name));
      Fd in(::open(enc(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      struct stat st;
      if (in.fd < 0) fail(QStringLiteral("Không đọc được “%1”: %2.").arg(QDir::toNativeSeparators(file), reason(errno)));
      if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(QStringLiteral("“%1” không phải một tệp thường nên không được cài.").arg(name));
      copy_fd(job, in.fd, into + QLatin1Char('/') + name, sizes[i], name);
    }
  });
}

int settle_staging() {
  const QString user = paths::USER_DIR();
  static const QRegularExpression pattern(QStringLiteral("^\\.cai-tai-nguyen-[A-Za-z0-9]{6}$"));
  int back = 0;
  for (const QString& name : QDir(user).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    if (!pattern.match(name).hasMatch()) continue;
    const QString stage = user + QLatin1Char('/') + name;
    struct stat st;
    if (::lstat(enc(stage).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    back += settle_one(stage);
    QDir(stage).removeRecursively();
  }
  return back;
}

}  // namespace updater
