/*
 * Works out the application's folders from environment variables with fallbacks, looks up
 * resources, photos and programs, and replaces files on disk in one step. Folder answers are
 * computed afresh on each call, and resource lookups go through resource_dirs, which puts the
 * shipped folder before the download folder. A write follows a fixed order: old leftovers of the
 * same target are removed, a hidden temporary file beside the target is filled, flushed and
 * closed, and only then renamed over it. The table of leftovers is the one changing state that
 * calls share, and its mutex guards it.
 */
#include "support/paths.h"

#include "support/safefs.h"
#include "support/usererror.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ios>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <unistd.h>

namespace paths {
namespace {

// A variable set to the empty string counts as unset, so callers fall through to their next choice
// on isEmpty() alone.
QString env_dir(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? QString::fromUtf8(v) : QString();
}

// The result of mkpath is not looked at: the path comes back whether or not the folder could be
// made.
QString ensure(const QString& dir) {
  QDir().mkpath(dir);
  return dir;
}

QString exe_dir() {
  char buf[4096];
  // readlink writes no terminating zero; one byte of the buffer is held back for it.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return QDir::currentPath();
  buf[n] = 0;
  return QFileInfo(QString::fromUtf8(buf)).absolutePath();
}

}  // namespace

QString USER_DIR() {
  QString dir = env_dir("ORVAN_USER_DIR");
  if (dir.isEmpty()) {
    QString data = env_dir("XDG_DATA_HOME");
    if (data.isEmpty()) data = env_dir("HOME") + "/.local/share";
    dir = data + "/OrvanAlbum";
  }
  return ensure(QDir::cleanPath(dir));
}

QString RES_DL() { return QDir::cleanPath(USER_DIR() + "/resources"); }

QString RES() {
  QString dir = env_dir("ORVAN_RES");
  // Taken as given, without a check that the folder exists; only the two candidates below are
  // tested.
  if (!dir.isEmpty()) return QDir::cleanPath(dir);
  const QString exe = exe_dir();
  for (const QString& cand : {exe + "/resources", exe + "/../share/orvan-album/resources"}) {
    QFileInfo fi(cand);
    if (fi.isDir()) return QDir::cleanPath(fi.absoluteFilePath());
  }
  return RES_DL();
}

namespace {

// RES's folder of that name when it exists, else the download folder's.
QString res_folder(const QString& name) {
  const QString shipped = RES() + "/" + name;
  return QFileInfo(shipped).isDir() ? shipped : RES_DL() + "/" + name;
}

}  // namespace

QString MODELS() { return res_folder("models"); }
QString MOCKUP() { return res_folder("mockup"); }
QString TEXT_PNG() { return res_folder("text_png"); }
QString USER_FONTS() { return USER_DIR() + "/fonts"; }

QStringList resource_dirs(const QString& kind) {
  QStringList dirs{RES() + "/" + kind};
  const QString dl = RES_DL() + "/" + kind;
  // Both are equal when RES() has fallen back to RES_DL(). The list holds one or two folders and
  // is never empty, which model_file relies on for back().
  if (QDir::cleanPath(dirs.front()) != QDir::cleanPath(dl)) dirs << dl;
  return dirs;
}

QString model_file(const QString& name) {
  const QStringList dirs = resource_dirs("models");
  for (const QString& d : dirs) {
    const QString p = d + "/" + name;
    if (QFileInfo::exists(p)) return p;
  }
  return dirs.back() + "/" + name;
}

QStringList resource_entries(const QString& kind, const QString& suffix) {
  // Names compare without regard to case, so that ids made from them (a
  // scene's folder, a text art's stem) stay unique in any letter case.
  QStringList out;
  // Names of the folder being read gather in `here` and join this set only when it is done, so
  // only an earlier folder can hide an entry: with A.png shipped, a.png in the download folder is
  // left out.
  QSet<QString> earlier;
  for (const QString& d : resource_dirs(kind)) {
    const QDir dir(d);
    QSet<QString> here;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                 QDir::Name)) {
      const QString name = fi.fileName();
      if (suffix.isEmpty() ? name.startsWith('.')
                           : !(fi.isFile() && name.endsWith(suffix, Qt::CaseInsensitive)))
        continue;
      if (earlier.contains(name.toLower())) continue;
      here.insert(name.toLower());
      out << dir.filePath(name);
    }
    earlier.unite(here);
  }
  return out;
}

const QStringList& RAW_EXT() {
  static const QStringList ext = {".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2",
                                  ".dng", ".raf", ".orf", ".rw2", ".pef", ".srw", ".x3f", ".3fr",
                                  ".fff", ".iiq", ".kdc", ".dcr", ".mrw", ".erf", ".mef", ".mos",
                                  ".rwl", ".raw"};
  return ext;
}

const QStringList& IMAGE_EXT() {
  static const QStringList ext = [] {
    QStringList e = {".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff", ".bmp"};
    e += RAW_EXT();
    return e;
  }();
  return ext;
}

QString suffix_of(const QString& path) {
  // Cutting the folder part first keeps its dots out: "/x.y/photo" gives "", "/x.y/IMG.1.JPG"
  // gives ".jpg".
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool is_image_file(const QString& path) { return IMAGE_EXT().contains(suffix_of(path)); }

bool natural_less(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const QChar ca = a[i], cb = b[j];
    // A digit run is compared as a number only when both names have one here; a digit against a
    // letter goes to the character comparison below.
    if (ca.isDigit() && cb.isDigit()) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // Compare digit runs by value: strip leading zeros, then length, then digits.
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // With leading zeros gone, the longer run is the larger number, so no conversion is needed
      // and long runs cannot overflow: "img2" against "img10" compares lengths 1 and 2 and puts
      // "img2" first.
      const qsizetype la = ei - si, lb = ej - sj;
      if (la != lb) return la < lb;
      for (qsizetype k = 0; k < la; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
      i = ei;
      j = ej;
      continue;
    }
    const QChar la = ca.toLower(), lb = cb.toLower();
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // At least one name is used up here; the one with less left goes first, so "a" comes before
  // "a1".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  // Reached by names equal under the rules above, such as "a01" and "a1" or "A" and "a". Without
  // this tie-break different names would count as equivalent and their order would depend on the
  // input.
  return a < b;
}

QStringList list_images(const QString& folder) {
  QDir dir(folder);
  QStringList names;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    if (fi.fileName().startsWith('.')) continue;
    if (is_image_file(fi.fileName())) names << fi.fileName();
  }
  std::stable_sort(names.begin(), names.end(), natural_less);
  QStringList out;
  out.reserve(names.size());
  for (const QString& n : names) out << dir.filePath(n);
  return out;
}

namespace {

// Temporaries are older than this before they count as left behind.
constexpr qint64 STALE_SECONDS = 10 * 60;

// The target name of a temporary as atomic_write_bytes names it,
// ".<name>.tmp" and the six letters or digits mkstemp puts for "XXXXXX", or
// "" for any other name.
QByteArray temporary_target(const char* entry) {
  const QByteArray n(entry);
  constexpr qsizetype TAIL = 4 + 6;  // ".tmp" and mkstemp's six
  // The minimum size leaves at least one character for the target name between the leading dot and
  // the tail.
  if (n.size() < 2 + TAIL || n[0] != '.' || !n.sliced(n.size() - TAIL).startsWith(".tmp")) return {};
  for (qsizetype i = n.size() - 6; i < n.size(); ++i) {
    const char c = n[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  // For ".a.json.tmpAb3xY9", 17 bytes long, this takes 17 - 1 - 10 = 6 bytes from position 1:
  // "a.json".
  return n.mid(1, n.size() - 1 - TAIL);
}

// Per folder, the temporaries found when it was listed, by target name.
struct Leftovers {
  std::mutex lock;
  // The outer key is the absolute folder, the inner one the target's encoded file name. A folder
  // with an empty inner map has been listed and held no temporaries.
  std::unordered_map<QString, std::unordered_map<QByteArray, std::vector<QByteArray>>> by_folder;
};

}  // namespace

void remove_stale_temporaries(const QString& path) {
  const QFileInfo target(path);
  const QString dir = target.absolutePath();
  const QByteArray name = QFile::encodeName(target.fileName());
  static Leftovers left;
  // Held through the listing and the unlinks too, so writers in several threads take turns here.
  std::lock_guard guard(left.lock);
  auto found = left.by_folder.find(dir);
  if (found == left.by_folder.end()) {
    // Bounds the table's memory. Folders dropped from it are listed again at their next write.
    if (left.by_folder.size() > 4096) left.by_folder.clear();
    found = left.by_folder.emplace(dir, std::unordered_map<QByteArray, std::vector<QByteArray>>{}).first;
    if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
      while (const dirent* e = ::readdir(d))
        if (const QByteArray t = temporary_target(e->d_name); !t.isEmpty()) found->second[t].push_back(e->d_name);
      ::closedir(d);
    }
  }
  const auto mine = found->second.find(name);
  if (mine == found->second.end()) return;
  const QByteArray folder = QFile::encodeName(dir) + '/';
  const time_t now = ::time(nullptr);
  std::vector<QByteArray>& names = mine->second;
  // Returning true forgets the name, false keeps it for a later write to the same target.
  std::erase_if(names, [&](const QByteArray& n) {
    const QByteArray full = folder + n;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test instead of
    // being judged by what it points to.
    if (::lstat(full.constData(), &st) != 0) return true;  // gone already
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return true;  // never ours to remove
    if (now - st.st_mtime < STALE_SECONDS) return false;  // perhaps a write in progress: later
    return ::unlink(full.constData()) == 0 || errno == ENOENT;
  });
  // `names` refers into the erased entry, so it must not be used after this.
  if (names.empty()) found->second.erase(mine);
}

namespace {

// The umask as /proc states it; on a system without that line, read once by
// setting and restoring it, before any file of ours is written.
mode_t process_umask() {
  // The "e" opens the file close-on-exec, so a program started meanwhile by another thread does
  // not inherit it.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(value & 0777);
  }
  static const mode_t once = [] {
    const mode_t um = ::umask(0);
    ::umask(um);
    return um;
  }();
  return once;
}

}  // namespace

unsigned replacing_mode(const QString& replaced) {
  struct stat st;
  // stat follows a symbolic link, so the bits are those of the file it leads to.
  if (::stat(QFile::encodeName(replaced).constData(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  // A umask of 022 gives 0644.
  return 0666 & ~process_umask();
}

void atomic_write_bytes(const QString& path, const QByteArray& data, int mode) {
  const QFileInfo target(path);
  const QString dir = target.absolutePath();
  QDir().mkpath(dir);
  remove_stale_temporaries(path);
  // Said of the file the caller writes; the temporary file is ours.
  auto fail = [&](int err) {
    throw UserFileError("Không ghi được " + safefs::name_in_folder(target.absoluteFilePath()) + ": " +
                            safefs::reason_text(err) + ".", std::error_code(err, std::generic_category()));
  };
  // The temporary must sit in the target's folder, since rename cannot cross file systems, and its
  // name must keep the shape temporary_target recognises. mkstemp fills in the six letters in
  // place, so tmpl then names the real file.
  QByteArray tmpl = QFile::encodeName(dir + "/." + target.fileName() + ".tmpXXXXXX");
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) fail(errno);
  auto cleanup = [&] { ::unlink(tmpl.constData()); };
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    // Saved first, because close and unlink may overwrite errno. The same holds for the failures
    // below.
    int e = errno;
    ::close(fd);
    cleanup();
    fail(e);
  }
  if (const int e = safefs::write_all(fd, data.constData(), static_cast<size_t>(data.size())); e != 0) {
    ::close(fd);
    cleanup();
    fail(e);
  }
  // Without a mode of its own the file keeps the permissions of the one it
  // replaces; new files get 0666 less umask.
  if (mode < 0) ::fchmod(fd, static_cast<mode_t>(replacing_mode(path)));
  // The data must reach the disk before the rename; otherwise a power cut could leave the target's
  // name on an incomplete file.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    cleanup();
    fail(e);
  }
  // A write error may show up only at close, so the target is still untouched at this point. The
  // descriptor is not closed a second time after a failure.
  if (::close(fd) != 0) {
    int e = errno;
    cleanup();
    fail(e);
  }
  if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
    int e = errno;
    cleanup();
    fail(e);
  }
  // Flushing the folder makes the rename itself last through a power cut. Failures here are
  // ignored, as the new content is already in place.
  int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void atomic_write_text(const QString& path, const std::string& utf8, int mode) {
  atomic_write_bytes(path, QByteArray::fromStdString(utf8), mode);
}

void atomic_write_text(const QString& path, const QString& text, int mode) {
  atomic_write_bytes(path, text.toUtf8(), mode);
}

QString find_program(const QString& name) {
  QStringList dirs;
  for (const QString& dir : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir)) dirs << dir;
  // findExecutable given an empty list searches PATH by itself, which would bring the skipped
  // relative entries back.
  if (dirs.isEmpty()) return QString();
  return QStandardPaths::findExecutable(name, dirs);
}

}  // namespace paths
