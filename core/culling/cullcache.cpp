/*
 * Stores scan records as JSON and decides whether a stored record may replace a new analysis.
 * Loading and saving both derive the file name from the scan key, and loading is all or nothing:
 * one malformed item empties the result. In memory, a vector keeps the order while a hash maps
 * each path to its position. Freshness rests on the modification time alone, compared with the one
 * saved in the record.
 */
#include "culling/cullcache.h"

#include "culling/embeddings.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace culling {

namespace {

using jsonio::Json;

// Thrown by the readers below and caught in load_cache, which then returns an empty map.
[[noreturn]] void bad() { throw std::runtime_error("malformed cache item"); }

// Accepts integers as well as fractions, so a measure written as 40 still loads.
double as_float(const Json& v) {
  if (!v.is_number()) bad();
  return v.get<double>();
}
// Stricter than as_float: 3.0 is refused, and the range is checked before narrowing to int.
int as_int(const Json& v) {
  if (!v.is_number_integer()) bad();
  const std::optional<long long> n = jsonio::to_int(v);
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) bad();
  return int(*n);
}
QString as_text(const Json& v) {
  if (!v.is_string()) bad();
  return QString::fromStdString(v.get<std::string>());
}

// Each name written here has to be matched in from_json, or the field silently returns to its
// default after a reload. The exception is "path", which from_json takes from the key.
Json to_json(const Result& r) {
  Json conf = Json::object();
  for (const auto& [k, v] : r.confidence) conf[k.toStdString()] = v;
  Json issues = Json::array();
  for (const QString& k : r.issues) issues.push_back(k.toStdString());
  Json emb = Json::array();
  for (double v : r.emb) emb.push_back(v);
  Json j = Json::object();
  j["path"] = r.path.toStdString();
  j["sharp"] = r.sharp;
  j["exposure"] = r.exposure;
  j["tilt_deg"] = r.tilt_deg;
  j["faces"] = r.faces;
  j["eyes_closed"] = r.eyes_closed;
  j["shake"] = r.shake;
  // A hash with its top bit set exceeds the signed 64-bit range, so it is written and read back as
  // unsigned.
  j["dhash"] = r.dhash;
  j["group"] = r.group;
  j["best_in_group"] = r.best_in_group;
  j["issues"] = std::move(issues);
  j["confidence"] = std::move(conf);
  j["score"] = r.score;
  j["error"] = r.error.toStdString();
  j["tilt_conf"] = r.tilt_conf;
  j["eye_conf"] = r.eye_conf;
  j["emb"] = std::move(emb);
  j["mtime"] = r.mtime;
  j["taken"] = r.taken.toStdString();
  return j;
}

// A record from its stored object; members of other names are ignored and
// missing ones keep their defaults. Throws on a value of the wrong type.
Result from_json(const QString& key, const Json& j) {
  // The stored path must be present and a string, but its value is not used: the key wins.
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) bad();
  Result r{.path = key};
  for (const auto& [name, v] : j.items()) {
    if (name == "sharp") r.sharp = as_float(v);
    else if (name == "exposure") r.exposure = as_float(v);
    else if (name == "tilt_deg") r.tilt_deg = as_float(v);
    else if (name == "faces") r.faces = as_int(v);
    else if (name == "eyes_closed") r.eyes_closed = as_int(v);
    else if (name == "shake") r.shake = as_float(v);
    else if (name == "dhash") {
      if (!v.is_number_unsigned()) bad();  // non-negative integers parse as unsigned
      r.dhash = v.get<std::uint64_t>();
    } else if (name == "group") r.group = as_int(v);
    else if (name == "best_in_group") {
      if (!v.is_boolean()) bad();
      r.best_in_group = v.get<bool>();
    } else if (name == "issues") {
      if (!v.is_array()) bad();
      for (const Json& k : v) r.issues.append(as_text(k));
    } else if (name == "confidence") {
      if (!v.is_object()) bad();
      for (const auto& [k, c] : v.items()) r.confidence.emplace_back(QString::fromStdString(k), as_float(c));
    } else if (name == "score") r.score = as_float(v);
    else if (name == "error") r.error = as_text(v);
    else if (name == "tilt_conf") r.tilt_conf = as_float(v);
    else if (name == "eye_conf") r.eye_conf = as_float(v);
    else if (name == "emb") {
      if (!v.is_array()) bad();
      for (const Json& x : v) r.emb.push_back(as_float(x));
    } else if (name == "mtime") r.mtime = as_float(v);
    else if (name == "taken") r.taken = as_text(v);
  }
  return r;
}

}  // namespace

// The pointer leads into items_, so a later put that appends can invalidate it. Use or copy the
// record before storing another.
const Result* CacheMap::find(const QString& path) const {
  const auto it = index_.constFind(path);
  return it == index_.cend() ? nullptr : &items_[*it].second;
}

void CacheMap::put(const QString& path, Result r) {
  const auto it = index_.constFind(path);
  if (it != index_.cend()) {
    items_[*it].second = std::move(r);
    return;
  }
  // The size before the append is the position of the new entry: 0 for the first path. Entries are
  // not removed one by one, so positions in the index stay valid.
  index_.insert(path, items_.size());
  items_.emplace_back(path, std::move(r));
}

QString _cache_file(const QString& folder_key) {
  const QString folder = QDir(paths::USER_DIR()).filePath("loc_anh");
  // mkdir also fails when the folder already exists, which is the normal case after the first run.
  // errno is saved at once because the isDir check may overwrite it.
  if (!QDir().mkdir(folder)) {
    const int err = errno;
    if (!QFileInfo(folder).isDir())
      throw UserFileError("Không tạo được thư mục lưu kết quả lọc ảnh “" + folder.toStdString() +
                              "”: " + safefs::reason_text(err) + ".",
                          std::error_code(err, std::generic_category()));
  }
  const QByteArray hex = QCryptographicHash::hash(folder_key.toUtf8(), QCryptographicHash::Md5).toHex();
  return folder + "/" + QString::fromLatin1(hex.left(16)) + ".json";
}

int forget_caches() {
  // Must stay in step with the name built in _cache_file; a change there would leave files that
  // this pattern no longer matches.
  static const QRegularExpression name(QStringLiteral("^[0-9a-f]{16}(_quyet)?\\.json$"));
  const QDir dir(QDir(paths::USER_DIR()).filePath("loc_anh"));
  if (!QFileInfo(dir.path()).isDir()) return 0;
  int n = 0;
  for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (!name.match(entry).hasMatch()) continue;
    const QByteArray path = QFile::encodeName(dir.filePath(entry));
    struct stat st {};
    // lstat: a link is never followed nor removed.
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.constData()) == 0) ++n;
  }
  return n;
}

CacheMap load_cache(const QString& folder_key) {
  // Outside the try block, so a folder that cannot be created is reported to the caller instead of
  // looking like an empty cache.
  const QString file = _cache_file(folder_key);
  const auto doc = jsonio::read_file(file);
  try {
    if (!doc || !doc->is_object()) return {};
    const auto v = doc->find("v");
    // Raising CACHE_VERSION discards older files as a whole; there is no conversion of single
    // records.
    if (v == doc->end() || !v->is_number() || v->get<double>() != CACHE_VERSION) return {};
    const auto items = doc->find("items");
    if (items == doc->end() || !items->is_object()) return {};
    CacheMap out;
    for (const auto& [key, item] : items->items()) {
      const QString path = QString::fromStdString(key);
      out.put(path, from_json(path, item));
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

void save_cache(const QString& folder_key, const std::vector<Result>& results) {
  const QString file = _cache_file(folder_key);
  jsonio::ObjectBuilder items;
  // Failed photos are left out, so the next load has no record for them and they can be analysed
  // again.
  for (const Result& r : results)
    if (r.error.isEmpty()) items.set(r.path.toStdString(), to_json(r));
  Json doc = Json::object();
  doc["v"] = CACHE_VERSION;
  doc["items"] = items.take();
  try {
    paths::atomic_write_text(file, jsonio::dump_line(doc, false));
  } catch (const std::exception&) {
    // The previous file stays; the next periodic save tries again.
  }
}

std::optional<double> file_mtime(const QString& path) {
  struct stat st {};
  // stat follows links, unlike the lstat above: for a linked photo the time is that of its target.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  // A double near 1.7e9 seconds resolves only about 0.24 microseconds, so the nanoseconds are
  // rounded. The one-second tolerance in is_fresh absorbs this.
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

// The limit is strict: a difference of 0.9 s is fresh, 1.0 s is not.
bool is_fresh(const Result& r, const QString& path) {
  const auto t = file_mtime(path);
  return t && std::fabs(*t - r.mtime) < 1.0;
}

bool reusable(const Result& r, const QString& path, bool ai_dup, bool embeddings_on) {
  return is_fresh(r, path) && (!r.emb.empty() || !ai_dup || !embeddings_on);
}

// embeddings_available stays last because its first call may load the model; the short circuit
// avoids that for stale records and for those that already hold an embedding.
bool reusable(const Result& r, const QString& path, bool ai_dup) {
  return is_fresh(r, path) && (!r.emb.empty() || !ai_dup || !embeddings_available());
}

}  // namespace culling
