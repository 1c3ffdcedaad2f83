#include "updater/updater.h"

#include "support/jsonio.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "support/userfile.h"
#include "updater/models.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <iterator>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace updater {

namespace {

constexpr qint64 CHUNK = 1 << 20;

// Thrown when the user cancelled; ends the install quietly.
struct Cancel {};

struct Job {
  const Progress& progress;
  const Cancelled& cancelled;
  qint64 done = 0;
  qint64 total = 0;
  void step(qint64 n) {
    done += n;
    if (progress) progress(done, total);
  }
  void poll() const {
    if (cancelled && cancelled()) throw Cancel{};
  }
};

[[noreturn]] void fail(const QString& text) { throw UserError(text); }

QString write_failed(const QString& path, const QFile& f) {
  return QStringLiteral("Không ghi được “%1” (%2).")
      .arg(QFileInfo(path).fileName(), QString::fromStdString(safefs::reason_of(f)));
}

// Writes chunks from `read` (bytes read, 0 at the end, <0 on error) to a new
// file; at most `limit` bytes are taken.
void write_stream(Job& job, const QString& dst, qint64 limit,
                  const std::function<qint64(char*, qint64)>& read, const QString& what) {
  QFile out(dst);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail(write_failed(dst, out));
  std::vector<char> buf(CHUNK);
  qint64 written = 0;
  for (;;) {
    job.poll();
    const qint64 n = read(buf.data(), qint64(buf.size()));
    if (n < 0) fail(QStringLiteral("Không đọc được “%1” trong nguồn cài.").arg(what));
    if (n == 0) break;
    written += n;
    if (written > limit) fail(QStringLiteral("Tệp “%1” trong nguồn cài lớn hơn khai báo.").arg(what));
    if (out.write(buf.data(), n) != n) fail(write_failed(dst, out));
    job.step(n);
  }
  if (!out.flush()) fail(write_failed(dst, out));
}

// --- folders ---

// Whether `inner` is `outer` or lies inside it, links resolved.
bool inside(const QString& inner, const QString& outer) {
  const QString a = QFileInfo(inner).canonicalFilePath(), b = QFileInfo(outer).canonicalFilePath();
  if (a.isEmpty() || b.isEmpty()) return false;
  return a == b || a.startsWith(b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/'));
}

// Checks a pack folder as a .zip is checked, before anything is copied: no
// link, nothing but regular files and folders, at most MAX_ENTRIES entries
// and MAX_BYTES bytes. Its bytes in total.
qint64 scan_folder(Job& job, const QString& root, const QString& label) {
  qint64 total = 0, entries = 0;
  std::function<void(const QString&)> walk = [&](const QString& dir) {
    for (const QFileInfo& fi :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
      job.poll();
      const QString rel = QDir(root).relativeFilePath(fi.filePath());
      if (fi.isSymLink())
        fail(QStringLiteral("Thư mục “%1” có liên kết “%2” nên không được cài.").arg(label, rel));
      if (++entries > MAX_ENTRIES)
        fail(QStringLiteral("Thư mục “%1” có quá nhiều mục (tối đa %2) nên không được cài.").arg(label).arg(MAX_ENTRIES));
      if (fi.isDir()) {
        walk(fi.filePath());
      } else if (fi.isFile()) {
        total += fi.size();
        if (total > MAX_BYTES)
          fail(QStringLiteral("Thư mục “%1” quá lớn (tối đa %2 GB) nên không được cài.").arg(label).arg(MAX_BYTES >> 30));
      } else {
        fail(QStringLiteral("Thư mục “%1” có mục “%2” không phải tệp thường nên không được cài.").arg(label, rel));
      }
    }
  };
  walk(root);
  return total;
}

void copy_folder(Job& job, const QString& src, const QString& dst) {
  if (!QDir().mkpath(dst)) fail(QStringLiteral("Không tạo được thư mục “%1”.").arg(dst));
  for (const QFileInfo& fi :
       QDir(src).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    job.poll();
    // Refused by scan_folder; one that appeared since is refused too.
    if (fi.isSymLink() || (!fi.isDir() && !fi.isFile()))
      fail(QStringLiteral("“%1” đổi trong lúc chép nên không được cài.").arg(fi.fileName()));
    const QString to = dst + QLatin1Char('/') + fi.fileName();
    if (fi.isDir()) {
      copy_folder(job, fi.filePath(), to);
    } else {
      QFile in(fi.filePath());
      if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Không đọc được “%1” (%2).")
                 .arg(fi.filePath(), QString::fromStdString(safefs::reason_of(in))));
      write_stream(job, to, fi.size(), [&in](char* b, qint64 n) { return in.read(b, n); }, fi.fileName());
    }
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
  zip.z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
  if (!zip.z) fail(QStringLiteral("Không mở được tệp .zip “%1”.").arg(QFileInfo(file).fileName()));
  const zip_int64_t count = zip_get_num_entries(zip.z, 0);
  if (count < 0 || count > MAX_ENTRIES)
    fail(QStringLiteral("Tệp .zip có quá nhiều mục (tối đa %1).").arg(MAX_ENTRIES));
  // Every member is checked before anything is written.
  struct Member {
    zip_uint64_t index;
    QString name;
    qint64 size;
  };
  std::vector<Member> members;
  QSet<QString> names;  // as unpacked: two members must not land on one path
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.z, zip_uint64_t(i), 0, &st) != 0 || !st.name || !(st.valid & ZIP_STAT_SIZE))
      fail(QStringLiteral("Tệp .zip bị hỏng."));
    const QString name = QString::fromUtf8(st.name);
    if (!safe_name(name) || is_link(zip.z, zip_uint64_t(i)))
      fail(QStringLiteral("Tệp .zip có mục không an toàn (“%1”) nên không được cài.").arg(name));
    QString unpacked = name;
    unpacked.replace(QLatin1Char('\\'), QLatin1Char('/'));
    unpacked = QDir::cleanPath(unpacked);
    if (names.contains(unpacked))
      fail(QStringLiteral("Tệp .zip có hai mục cùng tên (“%1”) nên không được cài.").arg(name));
    names.insert(unpacked);
    if (st.size > zip_uint64_t(MAX_BYTES) || job.total + qint64(st.size) > MAX_BYTES)
      fail(QStringLiteral("Tệp .zip quá lớn khi giải nén (tối đa %1 GB).").arg(MAX_BYTES >> 30));
    job.total += qint64(st.size);
    members.push_back({zip_uint64_t(i), name, qint64(st.size)});
  }
  if (QStorageInfo(dst).bytesAvailable() >= 0 && QStorageInfo(dst).bytesAvailable() < job.total)
    fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
  if (status) status(QStringLiteral("Đang giải nén “%1”…").arg(QFileInfo(file).fileName()));
  for (const Member& m : members) {
    job.poll();
    QString rel = m.name;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString to = QDir::cleanPath(dst + QLatin1Char('/') + rel);
    if (rel.endsWith(QLatin1Char('/'))) {
      if (!QDir().mkpath(to)) fail(QStringLiteral("Không tạo được thư mục “%1”.").arg(to));
      continue;
    }
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
      fail(QStringLiteral("Không tạo được thư mục cho “%1”.").arg(m.name));
    zip_file_t* zf = zip_fopen_index(zip.z, m.index, 0);
    if (!zf) fail(QStringLiteral("Không đọc được “%1” trong tệp .zip.").arg(m.name));
    try {
      write_stream(job, to, m.size, [zf](char* b, qint64 n) { return qint64(zip_fread(zf, b, zip_uint64_t(n))); },
                   m.name);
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

// Moves every entry of root's pack folders into RES_DL. Same-named entries
// are set aside first and put back if any move fails. The number of entries
// moved into each pack folder, in PACK_FOLDERS order.
std::vector<int> move_in(const QString& root, const QString& stage) {
  struct Step {
    QString target, aside;
  };
  std::vector<Step> done;
  auto undo = [&done] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      QFileInfo t(it->target);
      if (t.isDir() && !t.isSymLink()) QDir(it->target).removeRecursively();
      else QFile::remove(it->target);
      if (!it->aside.isEmpty()) std::rename(QFile::encodeName(it->aside).constData(),
                                            QFile::encodeName(it->target).constData());
    }
  };
  std::vector<int> counts(size_t(PACK_FOLDERS().size()), 0);
  try {
    for (qsizetype k = 0; k < PACK_FOLDERS().size(); ++k) {
      const QString& f = PACK_FOLDERS()[k];
      const QString from = root + QLatin1Char('/') + f;
      if (!QFileInfo(from).isDir()) continue;
      const QString into = paths::RES_DL() + QLatin1Char('/') + f;
      if (!QDir().mkpath(into)) fail(QStringLiteral("Không tạo được thư mục tài nguyên “%1”.").arg(into));
      for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        Step s{into + QLatin1Char('/') + e.fileName(), {}};
        if (QFileInfo(s.target).exists() || QFileInfo(s.target).isSymLink()) {
          s.aside = stage + QStringLiteral("/aside-") + QString::number(done.size());
          if (std::rename(QFile::encodeName(s.target).constData(), QFile::encodeName(s.aside).constData()) != 0)
            fail(QStringLiteral("Không thay được “%1” trong thư mục tài nguyên.").arg(e.fileName()));
        }
        if (std::rename(QFile::encodeName(e.filePath()).constData(), QFile::encodeName(s.target).constData()) != 0) {
          if (!s.aside.isEmpty())
            std::rename(QFile::encodeName(s.aside).constData(), QFile::encodeName(s.target).constData());
          fail(QStringLiteral("Không chép được “%1” vào thư mục tài nguyên “%2”.").arg(e.fileName(), into));
        }
        done.push_back(s);
        ++counts[size_t(k)];
      }
    }
  } catch (...) {
    undo();
    throw;
  }
  return counts;
}

// What was installed and when the program uses it.
QString installed_text(const std::vector<int>& counts) {
  const QString kinds[] = {QStringLiteral("tệp mô hình"), QStringLiteral("mục cảnh mockup"),
                           QStringLiteral("ảnh chữ")};
  QStringList parts;
  for (size_t k = 0; k < counts.size() && k < std::size(kinds); ++k)
    if (counts[k] > 0) parts << QString::number(counts[k]) + QLatin1Char(' ') + kinds[k];
  if (parts.isEmpty()) return QStringLiteral("Không có tệp mới nào để cài.");
  const QString last = parts.takeLast();
  QString text = QStringLiteral("Đã cài %1 vào “%2”.")
                     .arg(parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" và ") + last,
                          paths::RES_DL());
  if (counts[0] > 0)
    text += QStringLiteral(
        "\nMô hình tách nền và nhận diện khuôn mặt được dùng từ lần xem trước hoặc lần lọc ảnh tới; "
        "mô hình AI so sánh ảnh được dùng sau khi mở lại chương trình.");
  if (counts[1] > 0)
    text += QStringLiteral(
        "\nCảnh mockup mới có ngay trong thẻ Thư viện; thẻ Mockup thấy chúng sau khi mở lại chương trình.");
  if (counts[2] > 0)
    text += QStringLiteral(
        "\nẢnh chữ mới có ngay trong thẻ Thư viện; danh sách ảnh chữ của thẻ Thiết kế có chúng sau khi mở lại "
        "chương trình.");
  return text;
}

bool enough_space(const QString& dir, qint64 bytes) {
  const qint64 free = QStorageInfo(dir).bytesAvailable();
  return free < 0 || free >= bytes;
}

// The entries of root's pack folders that would replace installed ones, as
// "models/x.onnx".
QStringList replaced_entries(const QString& root) {
  QStringList out;
  for (const QString& f : PACK_FOLDERS())
    for (const QFileInfo& e :
         QDir(root + QLatin1Char('/') + f).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      const QFileInfo target(paths::RES_DL() + QLatin1Char('/') + f + QLatin1Char('/') + e.fileName());
      if (target.exists() || target.isSymLink()) out << f + QLatin1Char('/') + e.fileName();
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
  Job job{progress, cancelled};
  try {
    fill(job, unpacked);
    job.poll();
    const QString root = pack_root(unpacked);
    if (root.isEmpty())
      return {false,
              QStringLiteral("“%1” không có thư mục models, mockup hay text_png nên không có gì để cài.").arg(label)};
    if (const QString bad = unreadable_json(root); !bad.isEmpty())
      return {false, QStringLiteral("“%1” có tệp “%2” bị hỏng (không đọc được hoặc lồng quá sâu) nên không được cài.")
                         .arg(label, bad)};
    // Each model is loaded here, from the copy that will be moved in.
    detail::check_models(root + QStringLiteral("/models"), [&](const QString& name) {
      job.poll();
      if (status) status(QStringLiteral("Đang thử nạp mô hình “%1”…").arg(name));
    });
    job.poll();
    if (const QStringList replaced = replaced_entries(root); !replaced.isEmpty() && confirm && !confirm(replaced))
      return {false, {}};
    if (status) status(QStringLiteral("Đang cài vào thư mục tài nguyên…"));
    return {true, installed_text(move_in(root, stage.path()))};
  } catch (const Cancel&) {
    return {false, {}};
  } catch (const UserError& e) {
    return refusal(e.text(), e.detail());
  } catch (const std::exception& e) {
    return refusal(reasons::text_of(e), reasons::detail_of(e));
  }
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
  if (src.isDir() && (inside(paths::RES_DL(), source) || inside(paths::USER_DIR(), source)))
    return {false, QStringLiteral("Thư mục “%1” chứa chính thư mục tài nguyên của chương trình nên không cài từ đó "
                                  "được; hãy chọn thư mục của gói tài nguyên.")
                       .arg(src.fileName().isEmpty() ? QDir::toNativeSeparators(source) : src.fileName())};
  return staged(src.fileName(), progress, cancelled, status, confirm, [&](Job& job, const QString& unpacked) {
    if (src.isDir()) {
      job.total = scan_folder(job, source, src.fileName());
      if (!enough_space(QFileInfo(unpacked).absolutePath(), job.total))
        fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
      if (status) status(QStringLiteral("Đang chép tài nguyên từ “%1”…").arg(src.fileName()));
      if (progress) progress(0, job.total);
      copy_folder(job, source, unpacked);
    } else {
      if (!QDir().mkpath(unpacked)) fail(QStringLiteral("Không tạo được thư mục tạm."));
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
      bool known = false;
      for (const ModelFile& m : MODEL_FILES()) known = known || m.name == name;
      if (!known) fail(unknown_model_text(name));
      names.insert(name);
      job.total += fi.size();
    }
    const QString into = unpacked + QStringLiteral("/models");
    if (!QDir().mkpath(into)) fail(QStringLiteral("Không tạo được thư mục tạm."));
    if (!enough_space(into, job.total)) fail(QStringLiteral("Ổ đĩa không đủ chỗ trống để cài tài nguyên."));
    if (progress) progress(0, job.total);
    for (const QString& file : files) {
      const QFileInfo fi(file);
      if (status) status(QStringLiteral("Đang chép “%1”…").arg(fi.fileName()));
      QFile in(file);
      if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Không đọc được “%1” (%2).").arg(file, QString::fromStdString(safefs::reason_of(in))));
      write_stream(job, into + QLatin1Char('/') + fi.fileName(), fi.size(),
                   [&in](char* b, qint64 n) { return in.read(b, n); }, fi.fileName());
    }
  });
}

}  // namespace updater
