#pragma once
// The studio's schedule: bookings with their kinds, service packages, the
// schedule file, customer folders, the calendar file, money text and lunar
// dates. Everything here belongs to the GUI thread except the pure functions
// (money, parse_price, to_ics, folder_name, lunar), which any thread may call.
#include "support/jsonio.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <concepts>
#include <optional>
#include <vector>

namespace schedule {

using Json = jsonio::Json;

// 10 lower-case hexadecimal digits, 40 bits from the system's random source.
QString fresh_id();

// One job of the studio. A plain value: copies are independent. Fields may be
// given by name (Booking{.day = "2024-05-01"}); the rest keep these defaults,
// `id` a fresh identifier. Every field has an initializer, so designated
// initializers may leave any of them out.
struct Booking {
  QString id = fresh_id();
  QString day{};  // YYYY-MM-DD
  QString start = QStringLiteral("08:00");
  QString end = QStringLiteral("10:00");
  QString customer{};
  QString phone{};
  QString link{};
  QString place{};
  QString kind = QStringLiteral("chup");
  QString package{};
  QString detail{};
  qint64 amount = 0;  // đồng
  qint64 paid = 0;    // đồng
  QString photographer{};
  QString note{};
  QString folder{};
  bool done = false;
  QString gcal_id{};

  // amount − paid, never below 0.
  qint64 owed() const;
  // The date `day` names; std::invalid_argument when it names none.
  QDate d() const;
  // Label and colour of the kind; a kind not in KINDS reads as "khac".
  QString kind_name() const;
  QString color() const;
  // Every white-space separated word of `q` (trimmed, lower-cased) occurs in
  // the customer, phone, place, package, detail, photographer, note or kind
  // label; an empty query matches everything.
  bool matches(const QString& q) const;
};

struct Kind {
  QString key;
  QString label;
  QString color;  // "#rrggbb"
};
// chup, makeup, trafile, khac, in this order.
const std::vector<Kind>& KINDS();

// The package list as the schedule file holds it: [{"name", "items":
// [{"name", "price"}]}]. Four packages, ten items.
const Json& DEFAULT_PACKAGES();

// Tolerant typed view of a package list for the dialogs: entries that are not
// objects are skipped, a name that is not text reads as "", a price that is
// not a whole number as 0.
struct PackageItem {
  QString name;
  qint64 price = 0;
};
struct Package {
  QString name;
  std::vector<PackageItem> items;
};
std::vector<Package> read_packages(const Json& packages);
Json packages_json(const std::vector<Package>& packages);

// USER_DIR/lich_lam_viec.json, fixed on first use.
QString DATA_FILE();

// The schedule in memory and its file. Every change is written at once.
class Store {
 public:
  // Reads `path` once; a missing or unusable file leaves the initial values.
  explicit Store(QString path = DATA_FILE());

  QString path;
  std::vector<Booking> items;  // in (day, start) order after every upsert
  Json packages;               // as read, written back as held
  QString root_folder;
  QString folder_mode = QStringLiteral("auto");

  // Why the file was not taken as it stood (unreadable, not UTF-8, a byte-order
  // mark, broken JSON, another shape, values replaced by defaults); empty when
  // it was fine or missing. Such a file is copied aside before the first save
  // replaces it.
  QString problem;
  // The name planned for that copy at load; after the save that made it, the
  // path actually written. Empty when no copy is due.
  QString backup;
  bool backup_pending() const { return backup_pending_; }

  // Writes the whole store (mode 0600), first copying a damaged file aside.
  // A failed copy or write throws; memory keeps its state, the file stays whole.
  void save();
  // Replaces the first booking with b's id or appends b; sorts; saves.
  void upsert(const Booking& b);
  // Drops every booking with this id; saves.
  void remove(const QString& bid);
  // Copies of the bookings of that day / month, in store order.
  std::vector<Booking> on_day(const QDate& d) const;
  std::vector<Booking> in_month(int y, int m) const;

  // The text save writes (one-space indent, no final newline).
  std::string text() const;

 private:
  void load();
  bool backup_pending_ = false;
};

// Customer folders: ROOT/yyyy/"Tháng MM"/<folder_name>/{Ảnh gốc, Ảnh khách
// chọn, Ảnh đã sửa, Album}.
QString folder_name(const Booking& b);
bool should_make_folder(const QString& mode, const Booking& b);
// Creates the tree (existing folders are kept) and returns the customer
// folder's native path. std::invalid_argument for an invalid day (nothing is
// created); for a file-system failure a UserFileError (a std::system_error
// with the errno) whose sentence names the folder and the reason.
QString make_folder(const QString& root, const Booking& b);

// "3.500.000đ": whole đồng, "." between groups of three, "đ" after.
QString money(qint64 v);
// Truncated toward zero; std::invalid_argument when not finite or too large.
QString money(double v);
template <std::integral T>
QString money(T v) {
  return money(static_cast<qint64>(v));
}

// A price typed by the user: "" is 0; digits, optionally grouped by threes with
// ".", ",", space or no-break space (one kind throughout), optionally followed
// by "đ", "₫", "d", "vnđ" or "vnd". Signs, fractions, words and values beyond
// 64 bits give nullopt.
std::optional<qint64> parse_price(const QString& text);

// iCalendar text (CR LF line ends, lines unfolded) of the bookings in order;
// `now` gives the DTSTAMP (UTC).
QString to_ics(const std::vector<Booking>& items,
               const QDateTime& now = QDateTime::currentDateTimeUtc());

// The Vietnamese lunar date of a Gregorian date, at UTC+7.
struct LunarDate {
  int day = 0;
  int month = 0;
  int year = 0;
  bool leap = false;
  bool operator==(const LunarDate&) const = default;
};
LunarDate lunar(const QDate& d);

// Steps of the conversion.
long long _jd(long long dd, long long mm, long long yy);
double _new_moon(long long k);
long long _new_moon_day(long long k);
int _sun_long(long long jdn);
long long _month11(long long yy);
long long _leap_offset(long long a11);

}  // namespace schedule
