/*
 * Answers questions about a single booking (sum owed, date, label, colour, search match) and holds
 * the built-in kinds and packages. Label, colour and search text share one lookup in the KINDS
 * table, which falls back to its last row. read_packages turns the JSON package list into typed
 * values and packages_json turns those back, so the two have to agree on the keys. The tables are
 * function-local statics, built on first use and handed out by reference.
 */
#include "schedule/schedule.h"
#include "schedule/internal.h"

#include "support/paths.h"
#include "support/usererror.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <stdexcept>

namespace schedule {

namespace {

const Kind& kind_of(const QString& key) {
  const auto& kinds = KINDS();
  for (const auto& k : kinds)
    if (k.key == key) return k;
  // The fallback goes by position, so khac has to stay the last row of KINDS; a new kind belongs
  // above it.
  return kinds.back();  // khac
}

}  // namespace

QString fresh_id() {
  // The first 10 hex digits of a random UUID are 40 random bits.
  const quint64 bits = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFull;
  // Padding to ten digits keeps the length fixed: the value 255 gives 00000000ff.
  return QStringLiteral("%1").arg(bits, 10, 16, QLatin1Char('0'));
}

qint64 Booking::owed() const {
  if (amount <= paid) return 0;
  // From here amount is larger than paid, so the difference can only overflow upward, which takes
  // a negative paid.
  qint64 diff = 0;
  // Beyond 64 bits (only in a file edited by hand) it stays at the largest value.
  return __builtin_sub_overflow(amount, paid, &diff) ? INT64_MAX : diff;
}

QDate Booking::d() const {
  static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  QDate date;
  // The pattern turns away 2024-5-1; 2024-02-30 passes it but parses to an invalid date. Either
  // way date stays invalid and reaches the one throw below.
  if (iso.match(day).hasMatch()) date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid())
    throw UserValueError("Ngày không hợp lệ: “" + day.toStdString() + "”.");
  return date;
}

QString Booking::kind_name() const { return kind_of(kind).label; }

QString Booking::color() const { return kind_of(kind).color; }

bool Booking::matches(const QString& q) const {
  const QString query = q.trimmed().toLower();
  if (query.isEmpty()) return true;
  // The words of a query may match in different fields, but no word can match across two, because
  // the joining space is never part of a word.
  const QString hay = QStringList{customer, phone,        place, package,
                                  detail,   photographer, note,  kind_name()}
                          .join(QLatin1Char(' '))
                          .toLower();
  static const QRegularExpression space(QStringLiteral("\\s+"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& word : query.split(space, Qt::SkipEmptyParts))
    if (!hay.contains(word)) return false;
  return true;
}

const std::vector<Kind>& KINDS() {
  static const std::vector<Kind> kinds = {
      {"chup", "Chụp ảnh", "#e5484d"},
      {"makeup", "Makeup", "#d6409f"},
      {"trafile", "Trả file sửa", "#30a46c"},
      {"khac", "Khác", "#3e8ef7"},
  };
  return kinds;
}

const Json& DEFAULT_PACKAGES() {
  static const Json packages = [] {
    auto item = [](const char* name, long long price) {
      Json j = Json::object();
      j["name"] = name;
      j["price"] = price;
      return j;
    };
    auto package = [](const char* name, std::vector<Json> items) {
      Json j = Json::object();
      j["name"] = name;
      j["items"] = Json(std::move(items));
      return j;
    };
    return Json::array({
        package("Chụp ảnh cưới", {item("Phóng sự cưới 1 buổi", 3500000),
                                  item("Phóng sự cưới 2 buổi", 6000000),
                                  item("Pre-wedding studio", 5000000),
                                  item("Pre-wedding ngoại cảnh", 9000000)}),
        package("Ăn hỏi", {item("Chụp ăn hỏi", 3000000), item("Chụp + quay ăn hỏi", 6500000)}),
        package("Makeup", {item("Makeup cô dâu", 1500000), item("Makeup + làm tóc", 2500000)}),
        package("Album / in ấn",
                {item("Album 25x35 – 30 trang", 2500000), item("Ảnh phóng 60x90", 600000)}),
    });
  }();
  return packages;
}

std::vector<Package> read_packages(const Json& packages) {
  std::vector<Package> out;
  if (!packages.is_array()) return out;
  for (const Json& p : packages) {
    if (!p.is_object()) continue;
    Package pkg{jsonio::get_str(p, "name"), {}};
    const auto items = p.find("items");
    // A package without an items array is kept, with an empty list.
    if (items != p.end() && items->is_array()) {
      for (const Json& it : *items) {
        if (!it.is_object()) continue;
        // The price stays 0 unless a whole number is found: 3500000.0 reads as 3500000, while 1.5
        // or a text gives 0.
        PackageItem item{jsonio::get_str(it, "name"), 0};
        if (const auto price = it.find("price"); price != it.end())
          item.price = detail::as_whole(*price).value_or(0);
        pkg.items.push_back(item);
      }
    }
    out.push_back(std::move(pkg));
  }
  return out;
}

// Writes just name, items and price, so other keys, and entries that read_packages skipped, do not
// survive a round trip.
Json packages_json(const std::vector<Package>& packages) {
  Json out = Json::array();
  for (const auto& p : packages) {
    Json items = Json::array();
    for (const auto& it : p.items) {
      Json j = Json::object();
      j["name"] = it.name.toStdString();
      j["price"] = it.price;
      items.push_back(std::move(j));
    }
    Json j = Json::object();
    j["name"] = p.name.toStdString();
    j["items"] = std::move(items);
    out.push_back(std::move(j));
  }
  return out;
}

QString DATA_FILE() {
  static const QString file = QDir(paths::USER_DIR()).filePath(QStringLiteral("lich_lam_viec.json"));
  return file;
}

}  // namespace schedule
