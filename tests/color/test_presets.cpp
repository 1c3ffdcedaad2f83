// The user's presets in USER_DIR/preset_mau.json.
#include "color/color.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using color::Adjust;
using color::LabStats;

namespace {

// The tests share one USER_DIR, so SetUp clears the preset file before each of them. The pattern
// also matches the .hong copies that a save sets aside, which would otherwise leak into the next
// test.
class Presets : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir dir(paths::USER_DIR());
    for (const QString& f : dir.entryList({"preset_mau*"}, QDir::Files)) dir.remove(f);
  }
  static QString file() { return paths::USER_DIR() + "/preset_mau.json"; }
  static QStringList user_files() { return QDir(paths::USER_DIR()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// Sets all keys to v and then replaces exposure. The stats are sums of powers of two and survive
// as decimals, but -0.25 / 3 has endless digits, so exact equality after loading needs the file to
// hold full precision.
Adjust sample(double v, bool stats) {
  Adjust a = stats ? Adjust(LabStats{{61.25, -3.5, 17.0}, {14.0, 2.75, 6.125}}) : Adjust();
  for (auto key : color::KEYS) a.set(key, v);
  a.exposure = -v / 3;  // a value without a short decimal form
  return a;
}

}  // namespace

TEST_F(Presets, RoundTripWithVietnameseNamesAndStats) {
  EXPECT_TRUE(color::list_presets().isEmpty());
  const QString a = QString::fromUtf8("Cô dâu mùa thu"), b = QString::fromUtf8("Ảnh cưới ngoài trời");
  color::save_preset(a, sample(0.25, true));
  color::save_preset(b, sample(-0.5, false));
  // The list follows the order of saving.
  EXPECT_EQ(color::list_presets(), QStringList({a, b}));
  EXPECT_EQ(color::load_preset(a), sample(0.25, true));
  EXPECT_EQ(color::load_preset(b), sample(-0.5, false));
  EXPECT_FALSE(color::load_preset(b).ref_stats);
  // Names are kept as text in the file, not escaped.
  EXPECT_NE(fixtures::read_all(file()).find("Cô dâu mùa thu"), std::string::npos);
}

TEST_F(Presets, SavingAnExistingNameReplacesItInPlace) {
  for (const char* n : {"A", "B", "C"}) color::save_preset(n, sample(0.1, false));
  color::save_preset("B", sample(0.9, true));
  // B keeps its place between A and C instead of moving to the end.
  EXPECT_EQ(color::list_presets(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(color::load_preset("B"), sample(0.9, true));
  EXPECT_EQ(color::load_preset("A"), sample(0.1, false));
}

TEST_F(Presets, NamesAreKeysNotPaths) {
  // Taken before the first save, when SetUp has just removed the preset file, so afterwards that
  // file is the one new entry allowed.
  const QStringList before = user_files();
  // Names that would land beside the per-user folder or in /tmp if they
  // were ever used as paths; unique to this run.
  const QString tag = QFileInfo(paths::USER_DIR()).fileName() + "_preset";
  const QStringList names = {"../" + tag, "a/b", "/tmp/" + tag + "_abs", "."};
  for (const QString& n : names) color::save_preset(n, sample(0.2, false));
  QStringList after = user_files();
  after.removeAll("preset_mau.json");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(QFile::exists(paths::USER_DIR() + "/../" + tag));
  EXPECT_FALSE(QFile::exists("/tmp/" + tag + "_abs"));
  EXPECT_EQ(color::list_presets(), names);
  EXPECT_EQ(color::load_preset("a/b"), sample(0.2, false));
}

TEST_F(Presets, EmptyAndUnknownNames) {
  EXPECT_THROW(color::save_preset("", Adjust{}), UserError);
  EXPECT_THROW(color::save_preset("   ", Adjust{}), UserError);
  // A refused name must be turned down before anything is written.
  EXPECT_FALSE(QFile::exists(file()));
  try {
    color::load_preset(QString::fromUtf8("Không có"));
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_TRUE(e.text().contains(QString::fromUtf8("Không có"))) << e.what();
  }
}

TEST_F(Presets, ABrokenFileListsNothingAndIsSetAsideOnSave) {
  // The first text is cut off and does not parse; the second is valid JSON, but an array where an
  // object is expected. Both count as broken.
  for (const std::string broken : {"{\"A\": {\"exposure\": 0.5", "[1, 2]"}) {
    // Clears the .hong copy of the previous round. With it still there, the second text would be
    // set aside under another name and the check on .hong would fail.
    SetUp();
    fixtures::write_all(file(), broken);
    // Listing stays quiet about a broken file, while loading a name from it is an error.
    EXPECT_TRUE(color::list_presets().isEmpty());
    EXPECT_THROW(color::load_preset("A"), UserError);
    color::save_preset("Mới", sample(0.3, false));
    EXPECT_EQ(color::list_presets(), QStringList({"Mới"}));
    EXPECT_EQ(fixtures::read_all(file() + ".hong"), broken);
  }
  // A second broken file does not replace the first copy.
  fixtures::write_all(file(), "nope");
  color::save_preset("X", Adjust{});
  EXPECT_EQ(fixtures::read_all(file() + ".hong"), "[1, 2]");
  // Both copies exist, so the later one got a different name that still fits the pattern.
  EXPECT_EQ(QDir(paths::USER_DIR()).entryList({"preset_mau*.hong"}, QDir::Files).size(), 2);
}

TEST_F(Presets, OddRecordsReadWithDefaults) {
  // A's stats have two means and no spread, so they are dropped while its tint is kept. B is not
  // an object, so it is neither listed nor loadable. C is empty and reads as the neutral record.
  fixtures::write_all(file(), R"({"A": {"tint": 0.4, "ref_stats": {"mean": [1, 2]}}, "B": 3, "C": {}})");
  EXPECT_EQ(color::list_presets(), QStringList({"A", "C"}));
  const Adjust a = color::load_preset("A");
  EXPECT_EQ(a.tint, 0.4);
  EXPECT_FALSE(a.ref_stats);
  EXPECT_EQ(color::load_preset("C"), Adjust{});
  EXPECT_THROW(color::load_preset("B"), UserError);
}
