#include "culling/grouping.h"

#include "engine_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using culling::group_duplicates;
using culling::Result;

namespace {

Result rec(const QString& path, std::uint64_t hash, double score = 50, const QString& taken = {}) {
  Result r{.path = path};
  r.dhash = hash;
  r.score = score;
  r.taken = taken;
  return r;
}

// Hash with the lowest `bits` bits flipped from `base`.
std::uint64_t flip(std::uint64_t base, int bits) {
  return bits >= 64 ? ~base : base ^ ((std::uint64_t(1) << bits) - 1);
}

// A unit vector at angle acos(c) from e0 (c = 1 gives e0 itself).
std::vector<double> unit(double c) {
  std::vector<double> v(32, 0.0);
  v[0] = c;
  v[1] = std::sqrt(1 - c * c);
  return v;
}

}  // namespace

TEST(Grouping, EmptyAndSingle) {
  std::vector<Result> none;
  EXPECT_EQ(group_duplicates(none), 0);
  std::vector<Result> one{rec("a.jpg", 7)};
  one[0].group = 3;
  one[0].best_in_group = false;
  EXPECT_EQ(group_duplicates(one), 0);
  EXPECT_EQ(one[0].group, -1);
  EXPECT_TRUE(one[0].best_in_group);
}

TEST(Grouping, EqualHashesMakeAGroupWithTheBestMarked) {
  std::vector<Result> rs{rec("a.jpg", 42, 60), rec("b.jpg", 42, 70)};
  EXPECT_EQ(group_duplicates(rs), 1);
  EXPECT_EQ(rs[0].group, 0);
  EXPECT_EQ(rs[1].group, 0);
  EXPECT_FALSE(rs[0].best_in_group);
  EXPECT_TRUE(rs[1].best_in_group);
  EXPECT_EQ(rs[0].issues, QStringList{"dup"});
  EXPECT_EQ(rs[0].status(), "dup");
  EXPECT_EQ(rs[0].confidence_of("dup"), 0.8);
  EXPECT_TRUE(rs[1].issues.isEmpty());
}

TEST(Grouping, HashAndEmbeddingThresholds) {
  const struct {
    int bits;
    double dot;  // cosine of the two embeddings; 0 for none
    double sim;
    bool grouped;
  } cases[] = {
      {10, 0, 0.94, true},      {11, 0, 0.94, false},   {0, 0, 0.94, true},
      {64, 0.94, 0.94, true},   {64, 0.95, 0.94, true}, {64, 0.93, 0.94, false},
      {64, 1.0, 1.0, false},    {64, 1.0, 1.01, false}, {64, 0.97, 0.96, true},
  };
  for (const auto& c : cases) {
    std::vector<Result> rs{rec("a.jpg", 0x0123456789abcdefULL), rec("b.jpg", flip(0x0123456789abcdefULL, c.bits))};
    if (c.dot > 0) {
      rs[0].emb = unit(1.0);
      rs[1].emb = unit(c.dot);
    }
    EXPECT_EQ(group_duplicates(rs, 10, 40, c.sim), c.grouped ? 1 : 0) << c.bits << " " << c.dot << " " << c.sim;
  }
  // One side without an embedding: the hash alone decides.
  std::vector<Result> rs{rec("a.jpg", 0), rec("b.jpg", ~0ULL)};
  rs[0].emb = unit(1.0);
  EXPECT_EQ(group_duplicates(rs), 0);
}

TEST(Grouping, WindowCountsPhotosInBetween) {
  for (const int between : {39, 40}) {
    std::vector<Result> rs;
    rs.push_back(rec("p000.jpg", 0));
    for (int i = 1; i <= between; ++i)
      rs.push_back(rec(QString("p%1.jpg").arg(i, 3, 10, QChar('0')), (i % 2 ? ~0ULL : 0x5555555555555555ULL) ^ (std::uint64_t(i) << 20)));
    rs.push_back(rec("p999.jpg", 0));
    // The fillers differ from the ends and from each other by far more than 10 bits.
    group_duplicates(rs);
    EXPECT_EQ(rs.front().group == 0 && rs.back().group == 0, between == 39) << between;
  }
}

TEST(Grouping, ChainsJoinBeyondTheWindow) {
  // a ~ b ~ c by small steps; a and c are 12 bits apart and far apart in time.
  std::vector<Result> rs{rec("a.jpg", 0), rec("b.jpg", flip(0, 6)), rec("c.jpg", flip(0, 12))};
  EXPECT_EQ(group_duplicates(rs, 10, 1), 1);
  for (const auto& r : rs) EXPECT_EQ(r.group, 0);
}

TEST(Grouping, ErrorRecordsNeverJoin) {
  std::vector<Result> rs{rec("a.jpg", 5), rec("b.jpg", 5)};
  rs[1].error = "broken";
  rs[1].issues = {"blur"};
  EXPECT_EQ(group_duplicates(rs), 0);
  EXPECT_EQ(rs[1].group, -1);
  EXPECT_EQ(rs[1].issues, QStringList{"blur"});
}

TEST(Grouping, BestShotChoice) {
  {  // equal scores: the earlier in time order wins
    std::vector<Result> rs{rec("b.jpg", 1, 50, "2024:01:01 10:00:02"), rec("a.jpg", 1, 50, "2024:01:01 10:00:01")};
    group_duplicates(rs);
    EXPECT_TRUE(rs[1].best_in_group);
    EXPECT_FALSE(rs[0].best_in_group);
  }
  {  // a clean photo beats a higher score with issues; the loser keeps its status
    std::vector<Result> rs{rec("a.jpg", 1, 90), rec("b.jpg", 1, 50)};
    rs[0].issues = {"blur"};
    rs[0].set_confidence("blur", 0.7);
    group_duplicates(rs);
    EXPECT_TRUE(rs[1].best_in_group);
    EXPECT_EQ(rs[0].issues, (QStringList{"blur", "dup"}));
    EXPECT_EQ(rs[0].status(), "blur");
    EXPECT_EQ(rs[0].confidence, (culling::Confidence{{"blur", 0.7}, {"dup", 0.8}}));
  }
  {  // a stale "dup" from an earlier grouping does not count against a photo
    std::vector<Result> rs{rec("a.jpg", 1, 80), rec("b.jpg", 1, 60)};
    rs[0].issues = {"dup"};
    rs[0].set_confidence("dup", 0.8);
    group_duplicates(rs);
    EXPECT_TRUE(rs[0].best_in_group);
    EXPECT_TRUE(rs[0].issues.isEmpty());
    EXPECT_TRUE(rs[0].confidence.empty());
  }
}

TEST(Grouping, RepeatableAndNumberedInTimeOrder) {
  std::vector<Result> rs{
      rec("x1.jpg", 0xff, 10, "2024:01:01 12:00:00"), rec("x2.jpg", 0xff, 20, "2024:01:01 12:00:01"),
      rec("lone.jpg", 0xf0f0f0f0f0f0f0f0ULL, 10, "2024:01:01 08:00:00"),
      rec("y1.jpg", 0xffff000000000000ULL, 30, "2024:01:01 09:00:00"),
      rec("y2.jpg", 0xffff000000000000ULL, 40, "2024:01:01 09:00:05"),
  };
  EXPECT_EQ(group_duplicates(rs), 2);
  const auto first = rs;
  EXPECT_EQ(rs[3].group, 0);  // the 09:00 run comes first; the lone photo takes no number
  EXPECT_EQ(rs[0].group, 1);
  EXPECT_EQ(rs[2].group, -1);
  EXPECT_EQ(group_duplicates(rs), 2);
  EXPECT_EQ(rs, first);
  EXPECT_EQ(rs[0].issues.count("dup"), 1);
}

TEST(Grouping, UndatedPhotosComeAfterDatedOnesByPath) {
  // Window 1: each photo is compared only with its neighbour in time order.
  std::vector<Result> rs{rec("a.jpg", 0), rec("z.jpg", 0, 50, "2024:05:01 10:00:00"),
                         rec("b.jpg", ~0ULL), rec("c.jpg", ~0ULL, 50, "2024:05:01 10:00:01")};
  // Order: z (dated), c (dated), a, b. Neighbours: z-c differ, c-a differ, a-b differ.
  EXPECT_EQ(group_duplicates(rs, 10, 1), 0);
  rs[0].dhash = ~0ULL;  // a now matches c, its neighbour in time order
  EXPECT_EQ(group_duplicates(rs, 10, 1), 1);
  EXPECT_EQ(rs[0].group, 0);
  EXPECT_EQ(rs[3].group, 0);
}

TEST(CaptureTime, ReadsExifDates) {
  QTemporaryDir dir;
  const cv::Mat img = enginefx::scene(1, 64, 48);
  const struct {
    const char* name;
    std::optional<QString> original, datetime;
    QString want;
  } cases[] = {
      {"both.jpg", "2024:05:21 14:03:07", "2024:06:01 09:00:00", "2024:05:21 14:03:07"},
      {"only_dt.jpg", std::nullopt, "2023:12:31 23:59:59", "2023:12:31 23:59:59"},
      {"none.jpg", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    enginefx::write_jpeg(dir.filePath(c.name), img, c.original, c.datetime);
    EXPECT_EQ(culling::_taken(dir.filePath(c.name)), c.want) << c.name;
  }
  QFile junk(dir.filePath("junk.jpg"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a photo");
  junk.close();
  EXPECT_EQ(culling::_taken(junk.fileName()), "");
  EXPECT_EQ(culling::_taken(dir.filePath("missing.jpg")), "");
}
