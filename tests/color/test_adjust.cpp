// The adjustment record: key access, identity, the built-in looks.
#include "color/color.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using color::Adjust;
using color::LabStats;

namespace {
// The first triple is the mean and the second the spread, both in L, a, b order, as lab_stats
// returns them.
const LabStats STATS{{60.0, 5.0, 12.0}, {18.0, 4.0, 6.0}};
}

// v grows before each use, so the keys hold 0.15, 0.2, 0.25 and so on, all different; a set that
// lands in a neighbour's field then shows up on reading. The direct reads of exposure (0.2, the
// second key) and vignette (0.55, the ninth) also pin the order of KEYS, since get and set could
// agree with each other on a wrong field.
TEST(Adjust, EveryKeyReadsAndWritesItsOwnField) {
  Adjust a;
  for (auto key : color::KEYS) EXPECT_EQ(a.get(key), 0.0) << key;
  EXPECT_FALSE(a.ref_stats);
  double v = 0.1;
  for (auto key : color::KEYS) a.set(key, v += 0.05);
  v = 0.1;
  for (auto key : color::KEYS) EXPECT_DOUBLE_EQ(a.get(key), v += 0.05) << key;
  EXPECT_DOUBLE_EQ(a.exposure, 0.2);
  EXPECT_DOUBLE_EQ(a.vignette, 0.55);
  EXPECT_THROW(a.get("brightness"), std::out_of_range);
  EXPECT_THROW(a.set("", 1.0), std::out_of_range);
}

TEST(Adjust, FromStatsIsNeutralAndCopiesAreIndependent) {
  const Adjust a(STATS);
  ASSERT_TRUE(a.ref_stats);
  EXPECT_EQ(*a.ref_stats, STATS);
  for (auto key : color::KEYS) EXPECT_EQ(a.get(key), 0.0);
  Adjust b = a;
  b.set("tint", 0.3);
  // Dropping the stats from b must leave a's in place, so the copy may not share them.
  b.ref_stats.reset();
  EXPECT_EQ(a.tint, 0.0);
  EXPECT_TRUE(a.ref_stats);
}

// A key of nullptr leaves the record as constructed. Stats with no strength set change nothing,
// and neither does a strength of 0.8 without stats; the two together do.
TEST(Adjust, IsIdentity) {
  struct Case {
    const char* key;
    double value;
    bool stats;
    bool identity;
  };
  const Case cases[] = {
      {nullptr, 0, false, true},           {nullptr, 0, true, true},
      {"ref_strength", 0.8, false, true},  {"ref_strength", 0.8, true, false},
      {"exposure", 0.01, false, false},    {"vignette", 0.2, true, false},
      {"saturation", -1.0, false, false},
  };
  for (const Case& c : cases) {
    Adjust a = c.stats ? Adjust(STATS) : Adjust();
    if (c.key) a.set(c.key, c.value);
    EXPECT_EQ(a.is_identity(), c.identity) << (c.key ? c.key : "none") << " stats " << c.stats;
  }
}

TEST(Builtin, WeddingLooksInOrderWithLookup) {
  const auto& looks = color::BUILTIN();
  ASSERT_GE(looks.size(), 6u);
  ASSERT_LE(looks.size(), 8u);
  EXPECT_EQ(looks[0].first, "Trong trẻo");
  std::set<QString> names;
  // Bound by reference, because the lookup below is compared by address: a copied pair would have
  // another one.
  for (const auto& [name, adj] : looks) {
    names.insert(name);
    EXPECT_FALSE(adj.ref_stats) << name.toStdString();
    EXPECT_FALSE(adj.is_identity()) << name.toStdString();
    ASSERT_EQ(color::find_builtin(name), &adj);
  }
  // The set drops duplicates, so equal sizes mean that no two looks share a name.
  EXPECT_EQ(names.size(), looks.size());
  for (const char* n : {"Ấm áp", "Đen trắng"}) EXPECT_TRUE(color::find_builtin(QString::fromUtf8(n))) << n;
  EXPECT_EQ(color::find_builtin(QString::fromUtf8("Đen trắng"))->saturation, -1.0);
  EXPECT_EQ(color::find_builtin("Không có"), nullptr);
}
