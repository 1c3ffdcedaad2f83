/*
 * Bookings are built with a few named fields and then asked for what follows from them: the amount
 * still owed, the label and colour of their kind, their date and whether a search finds them. The
 * last test covers the package list, which is read from JSON into structs and written back. Most
 * checks run through tables of cases, so a new rule usually means a new row. The designated
 * initialisers must name fields in the order Booking declares them.
 */
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

using schedule::Booking;

TEST(Booking, DefaultsAndFreshIds) {
  const Booking b;
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{10}$").match(b.id).hasMatch()) << b.id.toStdString();
  EXPECT_EQ(b.day, "");
  EXPECT_EQ(b.start, "08:00");
  EXPECT_EQ(b.end, "10:00");
  EXPECT_EQ(b.kind, "chup");
  EXPECT_EQ(b.amount, 0);
  EXPECT_EQ(b.paid, 0);
  EXPECT_FALSE(b.done);
  // The remaining text fields start empty; a new one has to be added to this list to be covered.
  for (const QString* t : {&b.customer, &b.phone, &b.link, &b.place, &b.package, &b.detail,
                           &b.photographer, &b.note, &b.folder, &b.gcal_id})
    EXPECT_TRUE(t->isEmpty());
  std::set<QString> ids;
  for (int i = 0; i < 200; ++i) ids.insert(Booking{}.id);
  EXPECT_EQ(ids.size(), 200u);
  // A copy is the same booking, independent of the original.
  Booking c = b;
  c.customer = "Lan";
  EXPECT_EQ(c.id, b.id);
  EXPECT_EQ(b.customer, "");
  EXPECT_EQ(Booking{.day = "2024-05-01"}.day, "2024-05-01");
}

TEST(Booking, OwedKindsAndDate) {
  struct Case {
    qint64 amount, paid, owed;
  } cases[] = {{3500000, 1000000, 2500000}, {3500000, 3500000, 0}, {1000, 5000, 0}, {0, 0, 0},
               {INT64_MAX, INT64_MIN, INT64_MAX}, {INT64_MIN + 1, INT64_MAX, 0}};
  for (const auto& c : cases) EXPECT_EQ((Booking{.amount = c.amount, .paid = c.paid}.owed()), c.owed);

  const std::vector<std::array<const char*, 3>> kinds = {{"chup", "Chụp ảnh", "#e5484d"},
                                                         {"makeup", "Makeup", "#d6409f"},
                                                         {"trafile", "Trả file sửa", "#30a46c"},
                                                         {"khac", "Khác", "#3e8ef7"},
                                                         {"cuoi", "Khác", "#3e8ef7"},
                                                         {"", "Khác", "#3e8ef7"}};
  for (const auto& [key, label, color] : kinds) {
    const Booking b{.kind = key};
    EXPECT_EQ(b.kind_name(), QString(label)) << key;
    EXPECT_EQ(b.color(), QString(color)) << key;
    // An unknown kind such as "cuoi" borrows the label and colour of "khac", but the stored key
    // stays as it was.
    EXPECT_EQ(b.kind, QString(key));
  }
  ASSERT_EQ(schedule::KINDS().size(), 4u);
  EXPECT_EQ(schedule::KINDS()[2].key, "trafile");

  EXPECT_EQ(Booking{.day = "2024-02-29"}.d(), QDate(2024, 2, 29));
  // Parsing is strict: a day the calendar lacks, a month of one digit, another order or trailing
  // text throws instead of being corrected.
  for (const char* bad : {"", "2023-02-29", "2024-5-01", "01/05/2024", "2024-05-01x", "abc"})
    EXPECT_THROW(Booking{.day = bad}.d(), std::invalid_argument) << bad;
}

TEST(Booking, Matches) {
  const Booking lan{.customer = "Lan", .phone = "091 234", .link = "fb.com/zalo123",
                    .folder = "/srv/folderword", .gcal_id = "evt777"};
  const Booking empty_makeup{.kind = "makeup"};
  const Booking empty_chup{};
  const Booking vn{.customer = "ĐỖ THỊ ẢNH", .note = "Chụp\tngoài  trời"};
  // Each word of the query must occur somewhere, in any order and any letter case, so "234 lan"
  // finds Lan while "lan091" does not. Link, folder, calendar id, start time and the kind's key
  // are not searched, but its label is: "chụp" matches and "chup" does not. Marks count, so "do"
  // misses "đỗ", and a wide space separates words like an ordinary one.
  struct Case {
    const Booking* b;
    const char* q;
    bool want;
  } cases[] = {
      {&empty_chup, "", true},        {&empty_chup, "   ", true},
      {&lan, "LAN 091", true},        {&lan, "234 lan", true},
      {&lan, "lan091", false},        {&lan, "lan lan", true},
      {&lan, "zalo123", false},       {&lan, "folderword", false},
      {&lan, "evt777", false},        {&lan, "08:00", false},
      {&lan, "chup", false},          {&empty_makeup, "makeup", true},
      {&empty_makeup, "MAKEUP", true}, {&empty_chup, "chụp", true},
      {&empty_chup, "CHỤP", true},    {&empty_chup, "chup", false},
      {&vn, "đỗ ảnh", true},          {&vn, "ngoài\u3000trời", true},
      {&vn, "do", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.b->matches(QString::fromUtf8(c.q)), c.want) << c.q;
}

TEST(Booking, DefaultPackages) {
  const auto packages = schedule::read_packages(schedule::DEFAULT_PACKAGES());
  ASSERT_EQ(packages.size(), 4u);
  size_t items = 0;
  for (const auto& p : packages) items += p.items.size();
  EXPECT_EQ(items, 10u);
  EXPECT_EQ(packages[3].items[0].name, "Album 25x35 – 30 trang");
  EXPECT_EQ(packages[0].items[0].price, 3500000);
  // Reading and writing back must give the same JSON, so a field that the structs do not carry
  // would show up here.
  EXPECT_EQ(schedule::packages_json(packages), schedule::DEFAULT_PACKAGES());
  EXPECT_EQ(jsonio::dump_line(schedule::DEFAULT_PACKAGES()[1]),
            R"({"name": "Ăn hỏi", "items": [{"name": "Chụp ăn hỏi", "price": 3000000}, )"
            R"({"name": "Chụp + quay ăn hỏi", "price": 6500000}]})");

  // Hand-edited lists are read without failing.
  const auto odd = schedule::read_packages(jsonio::Json::parse(
      R"([5, {"name": 7, "items": [1, {"name": "x", "price": "9"}, {"price": 2.0}]}, {"name": "y"}])"));
  // Entries that are not objects, here 5 and the item 1, are dropped. Values of the wrong type
  // fall back instead: the name 7 becomes empty and the price "9" becomes 0, while 2.0 is accepted
  // as 2.
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].name, "");
  ASSERT_EQ(odd[0].items.size(), 2u);
  EXPECT_EQ(odd[0].items[0].price, 0);
  EXPECT_EQ(odd[0].items[1].price, 2);
  EXPECT_TRUE(odd[1].items.empty());
  EXPECT_TRUE(schedule::read_packages(jsonio::Json("x")).empty());
}
