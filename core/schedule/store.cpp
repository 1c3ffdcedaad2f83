/*
 * Keeps a list of bookings in memory and mirrors it to one JSON file. Constructing a Store loads
 * the file; upsert and remove change items and then rewrite the whole file through save. Load
 * never writes: when it meets damage it records the problem and a backup name, and the next save
 * copies the old file before replacing it. Day and month queries only scan items and return
 * copies.
 */
#include "schedule/internal.h"
#include "schedule/schedule.h"

#include "support/paths.h"
#include "support/safefs.h"
#include "support/userfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace schedule {

namespace detail {

std::optional<qint64> as_whole(const Json& v) {
  if (v.is_number_unsigned()) {
    // Tested before the signed case because unsigned numbers also count as integers there, and a
    // value above INT64_MAX would wrap to a negative one.
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<qint64>(u);
  }
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    // Accepts 1500000.0 as 1500000 but refuses 2.5. NaN, infinities and out-of-range values must
    // be refused before the cast, whose result would be undefined.
    const double d = v.get<double>();
    // 2^63 is the first double outside the range.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0)
      return static_cast<qint64>(d);
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

// The schedule holds customers' names, phones and money: owner-only.
constexpr int FILE_MODE = 0600;

// Fills `b` from a file entry. Known keys of another type keep the default and
// clear `clean`; unknown keys are dropped.
void read_fields(const Json& obj, Booking& b, bool& clean) {
  // A missing key is not damage: the field keeps its default and clean stays as it was. A null
  // value does count as a wrong type.
  auto text = [&](const char* key, QString& field) {
    const auto it = obj.find(key);
    if (it == obj.end()) return;
    if (it->is_string()) field = QString::fromStdString(it->get<std::string>());
    else clean = false;
  };
  auto whole = [&](const char* key, qint64& field) {
    const auto it = obj.find(key);
    if (it == obj.end()) return;
    if (const auto v = detail::as_whole(*it)) field = *v;
    else clean = false;
  };
  text("id", b.id);
  text("day", b.day);
  text("start", b.start);
  text("end", b.end);
  text("customer", b.customer);
  text("phone", b.phone);
  text("link", b.link);
  text("place", b.place);
  text("kind", b.kind);
  text("package", b.package);
  text("detail", b.detail);
  whole("amount", b.amount);
  whole("paid", b.paid);
  text("photographer", b.photographer);
  text("note", b.note);
  text("folder", b.folder);
  if (const auto it = obj.find("done"); it != obj.end()) {
    if (it->is_boolean()) b.done = it->get<bool>();
    else clean = false;
  }
  text("gcal_id", b.gcal_id);
}

// Keys must match those in read_fields. One written here but not read there would be lost on the
// next load and save.
Json booking_json(const Booking& b) {
  Json j = Json::object();
  j["id"] = b.id.toStdString();
  j["day"] = b.day.toStdString();
  j["start"] = b.start.toStdString();
  j["end"] = b.end.toStdString();
  j["customer"] = b.customer.toStdString();
  j["phone"] = b.phone.toStdString();
  j["link"] = b.link.toStdString();
  j["place"] = b.place.toStdString();
  j["kind"] = b.kind.toStdString();
  j["package"] = b.package.toStdString();
  j["detail"] = b.detail.toStdString();
  j["amount"] = b.amount;
  j["paid"] = b.paid;
  j["photographer"] = b.photographer.toStdString();
  j["note"] = b.note.toStdString();
  j["folder"] = b.folder.toStdString();
  j["done"] = b.done;
  j["gcal_id"] = b.gcal_id.toStdString();
  return j;
}

// Code-point order of two texts (UTF-16 order differs above U+FFFF).
bool codepoint_less(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

// Name of the copy kept of a damaged file: lich_lam_viec.hong-<stamp>.json.
QString backup_name(const QString& path) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QFileInfo(path).dir().filePath(safefs::stem_of(path) + QStringLiteral(".hong-") + stamp +
                                        safefs::suffix_of_name(path));
}

// Owner-only and on disk before the damaged original is replaced.
void seal_copy(const QString& file) {
  // Read-only access is enough, since fchmod depends on ownership and fsync needs no write access.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, FILE_MODE);
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// The default packages are set before load runs, so they remain unless the file supplies a
// non-empty array.
Store::Store(QString path_) : path(std::move(path_)), packages(DEFAULT_PACKAGES()) { load(); }

void Store::load() {
  if (!QFileInfo::exists(path)) return;
  // Only marks the damage; the copy is made in save. Returning through it before items is assigned
  // leaves the schedule empty.
  auto damaged = [&](const char* why) {
    problem = QString::fromUtf8(why);
    backup = backup_name(path);
    backup_pending_ = true;
  };
  const std::optional<QByteArray> read = userfile::read(path, jsonio::MAX_FILE_BYTES);
  if (!read) return damaged("Không đọc được tệp lịch làm việc.");
  const QByteArray& bytes = *read;
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return damaged("Tệp lịch làm việc bắt đầu bằng dấu BOM.");
  {
    // Decoding is lazy, so the conversion to QString is what runs it; the text itself is
    // discarded. Stateless makes a sequence cut off at the end an error instead of input awaiting
    // more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    if (utf8.hasError()) return damaged("Tệp lịch làm việc không phải văn bản UTF-8 hợp lệ.");
  }
  const auto doc = jsonio::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
  if (!doc) return damaged("Tệp lịch làm việc không phải JSON hợp lệ.");
  const char* const shape = "Tệp lịch làm việc không đúng cấu trúc.";
  if (!doc->is_object()) return damaged(shape);
  // A missing list means an empty schedule, while null or any other non-array is damage.
  const auto its = doc->find("items");
  if (its != doc->end() && !its->is_array()) return damaged(shape);

  bool clean = true;
  // Filled separately so that one non-object entry rejects the whole list without leaving earlier
  // entries in items.
  std::vector<Booking> loaded;
  if (its != doc->end()) {
    for (const Json& e : *its) {
      if (!e.is_object()) return damaged(shape);
      Booking b;
      read_fields(e, b, clean);
      loaded.push_back(std::move(b));
    }
  }
  items = std::move(loaded);

  // An empty array or null keeps the defaults without being reported; other non-array types clear
  // clean.
  if (const auto p = doc->find("packages"); p != doc->end()) {
    if (p->is_array() && !p->empty()) packages = *p;
    else if (!p->is_array() && !p->is_null()) clean = false;
  }
  auto setting = [&](const char* key, QString& field) {
    const auto it = doc->find(key);
    if (it == doc->end()) return;
    if (it->is_string()) field = QString::fromStdString(it->get<std::string>());
    else clean = false;
  };
  setting("root_folder", root_folder);
  setting("folder_mode", folder_mode);
  // Comes last, so the values that could be read stay loaded while the original is still marked
  // for backup.
  if (!clean) damaged("Một số giá trị trong tệp lịch làm việc sai kiểu và đã được thay bằng mặc định.");
}

std::string Store::text() const {
  Json items_json = Json::array();
  for (const auto& b : items) items_json.push_back(booking_json(b));
  Json doc = Json::object();
  doc["items"] = std::move(items_json);
  doc["packages"] = packages;
  doc["root_folder"] = root_folder.toStdString();
  doc["folder_mode"] = folder_mode.toStdString();
  return jsonio::dump_indented(doc, false, 1);
}

void Store::save() {
  // Built before the disk is touched, so an exception here leaves the file and the pending backup
  // as they were.
  const std::string content = text();
  if (backup_pending_) {
    // Nothing left to keep when the damaged file has gone meanwhile.
    if (QFileInfo::exists(path)) {
      backup = safefs::copy_free(path, backup);
      seal_copy(backup);
    }
    // Cleared only after the copy. If copying throws, the overwrite below is skipped and the next
    // save tries again.
    backup_pending_ = false;
  }
  paths::atomic_write_text(path, content, FILE_MODE);
}

void Store::upsert(const Booking& b) {
  const auto it = std::find_if(items.begin(), items.end(),
                               [&](const Booking& x) { return x.id == b.id; });
  if (it != items.end()) *it = b;
  else items.push_back(b);
  // Order is by text, so "09:30" precedes "10:00" but "9:30" would follow it. Bookings with equal
  // day and start keep their relative order.
  std::stable_sort(items.begin(), items.end(), [](const Booking& x, const Booking& y) {
    if (x.day != y.day) return codepoint_less(x.day, y.day);
    return codepoint_less(x.start, y.start);
  });
  save();
}

void Store::remove(const QString& bid) {
  // Erasing keeps the remaining order, so no sort is needed. The file is rewritten even when no id
  // matches.
  std::erase_if(items, [&](const Booking& x) { return x.id == bid; });
  save();
}

std::vector<Booking> Store::on_day(const QDate& d) const {
  const QString iso = d.toString(QStringLiteral("yyyy-MM-dd"));
  std::vector<Booking> out;
  for (const auto& b : items)
    if (b.day == iso) out.push_back(b);
  return out;
}

std::vector<Booking> Store::in_month(int y, int m) const {
  // Year 2025 and month 3 give "2025-03-", which matches "2025-03-14". Without zero padding the
  // prefix would be "2025-3-" and miss it.
  const QString prefix = QStringLiteral("%1-%2-")
                             .arg(y, 4, 10, QLatin1Char('0'))
                             .arg(m, 2, 10, QLatin1Char('0'));
  std::vector<Booking> out;
  for (const auto& b : items)
    if (b.day.startsWith(prefix)) out.push_back(b);
  return out;
}

}  // namespace schedule
