#include "schedule/schedule.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

using schedule::Booking;
using schedule::Store;

namespace {

mode_t mode_of(const QString& path) {
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

QStringList backups_in(const QString& dir) {
  return QDir(dir).entryList({"lich_lam_viec.hong-*"}, QDir::Files, QDir::Name);
}

const char* const ONE = R"({"items": [{"id": "aaaaaaaaaa", "day": "2024-05-01", "customer": "Lan"}]})";

}  // namespace

TEST(Store, LoadsWhatItCanAndKnowsWhenACopyIsDue) {
  struct Case {
    const char* name;
    std::string bytes;  // "" with `missing` for no file
    bool missing;
    size_t items;
    bool default_packages;
    bool copy_due;
  } cases[] = {
      {"missing", "", true, 0, true, false},
      {"array", "[1, 2]", false, 0, true, true},
      {"items number", R"({"items": 5})", false, 0, true, true},
      {"non-object item", R"({"items": [{"id": "a"}, 3]})", false, 0, true, true},
      {"bom", "\xEF\xBB\xBF" + std::string(ONE), false, 0, true, true},
      {"bad utf-8", R"({"items": [{"customer": "L)" "\xff" R"("}]})", false, 0, true, true},
      {"broken json", R"({"items": [)", false, 0, true, true},
      {"empty", "", false, 0, true, true},
      {"empty packages", R"({"items": [], "packages": []})", false, 0, true, false},
      {"null packages", R"({"packages": null})", false, 0, true, false},
      {"number packages", R"({"packages": 3})", false, 0, true, true},
      {"no id", R"({"items": [{"day": "2024-05-01"}]})", false, 1, true, false},
      {"extra keys", R"({"items": [{"id": "b", "owed": 5}], "version": 2})", false, 1, true, false},
      {"string amount", R"({"items": [{"id": "b", "amount": "3500000"}]})", false, 1, true, true},
      {"fractional paid", R"({"items": [{"id": "b", "paid": 1.5}]})", false, 1, true, true},
      {"whole float", R"({"items": [{"id": "b", "amount": 3500000.0}]})", false, 1, true, false},
      {"number mode", R"({"folder_mode": 1})", false, 0, true, true},
      {"own packages", R"({"packages": [{"name": "P", "items": []}]})", false, 0, false, false},
  };
  for (const auto& c : cases) {
    fixtures::TempDir dir;
    const QString path = dir.file("lich_lam_viec.json");
    if (!c.missing) fixtures::write_all(path, c.bytes);
    const Store s(path);
    EXPECT_EQ(s.items.size(), c.items) << c.name;
    EXPECT_EQ(s.packages == schedule::DEFAULT_PACKAGES(), c.default_packages) << c.name;
    EXPECT_EQ(s.backup_pending(), c.copy_due) << c.name;
    EXPECT_EQ(s.problem.isEmpty(), !c.copy_due) << c.name;
    if (c.copy_due) {
      EXPECT_TRUE(QRegularExpression("/lich_lam_viec\\.hong-\\d{8}-\\d{6}\\.json$")
                      .match(s.backup)
                      .hasMatch())
          << s.backup.toStdString();
    }
    if (c.missing) {
      EXPECT_FALSE(QFile::exists(path));
    }
    if (c.items == 0) {
      EXPECT_EQ(s.folder_mode, "auto") << c.name;
    }
  }
}

TEST(Store, ValuesAreTakenOrDefaulted) {
  fixtures::TempDir dir;
  const QString path = dir.file("lich_lam_viec.json");
  fixtures::write_all(path, R"({"items": [{"day": "2024-05-01", "amount": "7", "paid": 2.0,)"
                            R"( "done": 1, "customer": "Hà"}, {"id": "z", "start": 9}],)"
                            R"( "root_folder": "/srv/ảnh", "folder_mode": "on"})");
  const Store a(path), b(path);
  ASSERT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.items[0].id.size(), 10);
  EXPECT_NE(a.items[0].id, b.items[0].id);  // fresh at every load until saved
  EXPECT_EQ(a.items[0].amount, 0);
  EXPECT_EQ(a.items[0].paid, 2);
  EXPECT_FALSE(a.items[0].done);
  EXPECT_EQ(a.items[0].customer, "Hà");
  EXPECT_EQ(a.items[0].kind, "chup");
  EXPECT_EQ(a.items[1].start, "08:00");
  EXPECT_EQ(a.root_folder, "/srv/ảnh");
  EXPECT_EQ(a.folder_mode, "on");
}

TEST(Store, SavesTheExactText) {
  fixtures::TempDir dir;
  Store s(dir.file("lich_lam_viec.json"));
  s.packages = jsonio::Json::parse(R"([{"name": "Gói – 1", "items": [{"name": "A", "price": 5}]}])");
  s.root_folder = "D:\\Ảnh";
  s.items.push_back(Booking{.id = "0123456789", .day = "2024-05-01", .customer = "Lê \"Thu\"",
                            .amount = 3500000, .paid = -1, .note = "a\nb\x01", .done = true});
  s.save();
  const std::string want =
      "{\n"
      " \"items\": [\n"
      "  {\n"
      "   \"id\": \"0123456789\",\n"
      "   \"day\": \"2024-05-01\",\n"
      "   \"start\": \"08:00\",\n"
      "   \"end\": \"10:00\",\n"
      "   \"customer\": \"Lê \\\"Thu\\\"\",\n"
      "   \"phone\": \"\",\n"
      "   \"link\": \"\",\n"
      "   \"place\": \"\",\n"
      "   \"kind\": \"chup\",\n"
      "   \"package\": \"\",\n"
      "   \"detail\": \"\",\n"
      "   \"amount\": 3500000,\n"
      "   \"paid\": -1,\n"
      "   \"photographer\": \"\",\n"
      "   \"note\": \"a\\nb\\u0001\",\n"
      "   \"folder\": \"\",\n"
      "   \"done\": true,\n"
      "   \"gcal_id\": \"\"\n"
      "  }\n"
      " ],\n"
      " \"packages\": [\n"
      "  {\n"
      "   \"name\": \"Gói – 1\",\n"
      "   \"items\": [\n"
      "    {\n"
      "     \"name\": \"A\",\n"
      "     \"price\": 5\n"
      "    }\n"
      "   ]\n"
      "  }\n"
      " ],\n"
      " \"root_folder\": \"D:\\\\Ảnh\",\n"
      " \"folder_mode\": \"auto\"\n"
      "}";
  EXPECT_EQ(fixtures::read_all(s.path), want);
  EXPECT_EQ(mode_of(s.path), 0600u);
  // Read back whole.
  const Store back(s.path);
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].note, "a\nb\x01");
  EXPECT_EQ(back.text(), want);
  EXPECT_FALSE(back.backup_pending());
  // Empty lists.
  Store empty(dir.file("other.json"));
  empty.packages = jsonio::Json::array();
  EXPECT_EQ(empty.text(), "{\n \"items\": [],\n \"packages\": [],\n \"root_folder\": \"\",\n"
                          " \"folder_mode\": \"auto\"\n}");
}

TEST(Store, UpsertRemoveAndQueries) {
  fixtures::TempDir dir;
  Store s(dir.file("lich_lam_viec.json"));
  s.upsert(Booking{.id = "b", .day = "2024-05-02", .start = "09:00"});
  s.upsert(Booking{.id = "a", .day = "2024-05-01"});
  s.upsert(Booking{.id = "c", .day = "2024-05-02", .start = "09:00"});  // after b
  s.upsert(Booking{.id = "e", .day = ""});
  s.upsert(Booking{.id = "d", .day = "2024-03-10"});
  auto ids = [&] {
    QStringList out;
    for (const auto& b : s.items) out << b.id;
    return out.join(",");
  };
  EXPECT_EQ(ids(), "e,d,a,b,c");
  s.upsert(Booking{.id = "d", .day = "2024-06-01", .customer = "moved"});
  EXPECT_EQ(ids(), "e,a,b,c,d");
  EXPECT_EQ(Store(s.path).items.size(), 5u);

  // Duplicate ids: upsert replaces the first only, remove drops both.
  s.items.push_back(Booking{.id = "a", .day = "2024-07-01", .customer = "second"});
  s.upsert(Booking{.id = "a", .day = "2024-05-01", .customer = "first"});
  EXPECT_EQ(ids(), "e,a,b,c,d,a");
  EXPECT_EQ(s.items[1].customer, "first");
  EXPECT_EQ(s.items[5].customer, "second");
  s.remove("a");
  EXPECT_EQ(ids(), "e,b,c,d");

  // A remove that finds nothing still writes the file.
  fixtures::write_all(s.path, "stale");
  s.remove("nothing");
  EXPECT_EQ(Store(s.path).items.size(), 4u);

  s.items.push_back(Booking{.id = "f", .day = "2024-3-05"});
  s.items.push_back(Booking{.id = "g", .day = "2024-03-31"});
  const auto march = s.in_month(2024, 3);
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(march[0].id, "g");
  EXPECT_EQ(s.in_month(2024, 5).size(), 2u);
  EXPECT_EQ(s.on_day(QDate(2024, 5, 2)).size(), 2u);
  EXPECT_TRUE(s.on_day(QDate(2024, 5, 3)).empty());
}

TEST(Store, SavingIsOwnerOnlyAndCopiesADamagedFileAsideOnce) {
  fixtures::TempDir dir;
  const QString path = dir.file("lich_lam_viec.json");
  const std::string damaged = "\xEF\xBB\xBF" + std::string(ONE);
  fixtures::write_all(path, damaged);
  ::chmod(QFile::encodeName(path).constData(), 0644);
  Store s(path);
  ASSERT_TRUE(s.backup_pending());
  // A file already at the planned name is never written over.
  fixtures::write_all(s.backup, "someone else's");
  const QString planned = s.backup;

  s.upsert(Booking{.day = "2024-05-01"});
  EXPECT_FALSE(s.backup_pending());
  EXPECT_NE(s.backup, planned);
  EXPECT_EQ(fixtures::read_all(planned), "someone else's");
  EXPECT_EQ(fixtures::read_all(s.backup), damaged);
  EXPECT_EQ(mode_of(s.backup), 0600u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(Store(path).items.size(), 1u);

  // Once only.
  s.upsert(Booking{.day = "2024-05-02"});
  EXPECT_EQ(backups_in(dir.path()).size(), 2u);

  // A clean file is replaced without a copy, and made owner-only.
  ::chmod(QFile::encodeName(path).constData(), 0644);
  Store clean(path);
  clean.remove("x");
  EXPECT_EQ(backups_in(dir.path()).size(), 2u);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Store, AFailedCopyBlocksTheSave) {
  fixtures::TempDir dir;
  const QString path = dir.file("lich_lam_viec.json");
  fixtures::write_all(path, "[broken");
  Store s(path);
  ASSERT_TRUE(s.backup_pending());
  // The copy's folder cannot be made: a file stands where it must be.
  fixtures::write_all(dir.file("blocker"), "x");
  s.backup = dir.file("blocker/copy.json");
  EXPECT_ANY_THROW(s.upsert(Booking{.day = "2024-05-01"}));
  EXPECT_EQ(fixtures::read_all(path), "[broken");
  EXPECT_EQ(s.items.size(), 1u);
  EXPECT_TRUE(s.backup_pending());
}

TEST(Store, AFailedWriteKeepsMemoryAndTheFile) {
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("notadir"), "plain file");
  Store s(dir.file("notadir/lich_lam_viec.json"));
  EXPECT_THROW(s.upsert(Booking{.id = "k", .day = "2024-05-01"}), std::exception);
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_THROW(s.remove("k"), std::exception);
  EXPECT_TRUE(s.items.empty());
  EXPECT_EQ(fixtures::read_all(dir.file("notadir")), "plain file");

  // A folder standing at the file's path is never replaced.
  QDir(dir.path()).mkpath("asdir/lich_lam_viec.json/inner");
  Store d(dir.file("asdir/lich_lam_viec.json"));
  EXPECT_THROW(d.upsert(Booking{.day = "2024-05-01"}), std::exception);
  EXPECT_TRUE(QFileInfo(dir.file("asdir/lich_lam_viec.json/inner")).isDir());
}
