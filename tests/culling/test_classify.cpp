/*
 * These table-driven tests pin down how culling::classify turns the measurements of one record
 * into issues, a confidence per issue and a score. Each case works on a copy of its record,
 * because classify writes into the record it is given and returns a reference to it. Options
 * decide which issues are raised, while the score comes from the measurements alone. The last test
 * checks that results left from earlier work are cleared and that a record with an error bypasses
 * the normal rules.
 */
#include "culling/classify.h"

#include <gtest/gtest.h>

using culling::Options;
using culling::Result;

namespace {

// A clean record: sharp, well exposed, level, no faces.
Result clean() { return Result{.path = "p.jpg", .sharp = 80, .exposure = 0.0}; }

}  // namespace

// Rows sit on both sides of each limit, and the limits themselves raise nothing: sharp 40, tilt
// 2.5 and 11, confidence 0.55, exposure -0.6 and 0.65 all pass. The blur values fit 0.5 + (40 -
// sharp) / 40, capped at 1: sharp 30 gives 0.75, 39.9 gives 0.5025, and 10 would give 1.25, so
// 1.0. The other issues carry the measured confidence or the size of the exposure.
TEST(Classify, IssuesAndConfidences) {
  const struct {
    const char* name;
    Result r;
    Options opts;
    QStringList issues;
    std::vector<double> conf;
  } cases[] = {
      {"at the threshold", {.path = "a", .sharp = 40, .shake = 0.9}, {}, {}, {}},
      {"shake exactly 0.45 is blur", {.path = "a", .sharp = 30, .shake = 0.45}, {}, {"blur"}, {0.75}},
      {"shake", {.path = "a", .sharp = 30, .shake = 0.6}, {}, {"shake"}, {0.6}},
      {"just under", {.path = "a", .sharp = 39.9}, {}, {"blur"}, {0.5025}},
      {"far under", {.path = "a", .sharp = 10}, {}, {"blur"}, {1.0}},
      {"sharp_min 0", {.path = "a", .sharp = 0}, {.sharp_min = 0}, {}, {}},
      {"tilt", {.path = "a", .sharp = 80, .tilt_deg = -3.0, .tilt_conf = 0.6}, {}, {"tilt"}, {0.6}},
      {"tilt 2.5", {.path = "a", .sharp = 80, .tilt_deg = 2.5, .tilt_conf = 0.9}, {}, {}, {}},
      {"tilt 11", {.path = "a", .sharp = 80, .tilt_deg = 11, .tilt_conf = 0.9}, {}, {}, {}},
      {"tilt conf 0.55", {.path = "a", .sharp = 80, .tilt_deg = 5, .tilt_conf = 0.55}, {}, {}, {}},
      {"tilt_max 11", {.path = "a", .sharp = 80, .tilt_deg = 10.9, .tilt_conf = 0.9}, {.tilt_max = 11}, {}, {}},
      {"dark edge", {.path = "a", .sharp = 80, .exposure = -0.6}, {}, {}, {}},
      {"bright edge", {.path = "a", .sharp = 80, .exposure = 0.65}, {}, {}, {}},
      {"dark", {.path = "a", .sharp = 80, .exposure = -1}, {}, {"dark"}, {1.0}},
      {"bright", {.path = "a", .sharp = 80, .exposure = 0.7}, {}, {"bright"}, {0.7}},
      {"own dark threshold", {.path = "a", .sharp = 80, .exposure = -0.5}, {.dark = -0.4}, {"dark"}, {0.5}},
      {"eyes", {.path = "a", .sharp = 80, .eyes_closed = 1, .eye_conf = 0.8}, {}, {"eyes"}, {0.8}},
      {"eyes off", {.path = "a", .sharp = 80, .eyes_closed = 2, .eye_conf = 0.8}, {.eyes = false}, {}, {}},
      {"all in order",
       {.path = "a", .sharp = 5, .exposure = -0.9, .tilt_deg = 4, .eyes_closed = 1, .tilt_conf = 0.7, .eye_conf = 0.6},
       {},
       {"blur", "eyes", "tilt", "dark"},
       {1.0, 0.6, 0.7, 0.9}},
  };
  for (const auto& c : cases) {
    Result r = c.r;
    culling::classify(r, c.opts);
    EXPECT_EQ(r.issues, c.issues) << c.name;
    // Stops the test on a size mismatch, since the loop below indexes confidence by the expected
    // count.
    ASSERT_EQ(r.confidence.size(), c.conf.size()) << c.name;
    for (size_t i = 0; i < c.conf.size(); ++i) {
      EXPECT_EQ(r.confidence[i].first, c.issues[int(i)]) << c.name;
      EXPECT_NEAR(r.confidence[i].second, c.conf[i], 1e-9) << c.name;
    }
  }
}

// First row: one closed eye costs 25, exposure costs 30 per unit beyond 0.3, tilt costs 3 per
// degree beyond 1 times its confidence, and each face adds 3, giving 33.22. Four faces add 10
// rather than 12, and the result stays within 0 to 100.
TEST(Classify, Score) {
  const struct {
    Result r;
    double score;
  } cases[] = {
      {{.path = "a", .sharp = 62, .exposure = -0.45, .tilt_deg = 3.2, .faces = 2, .eyes_closed = 1, .tilt_conf = 0.8},
       62 - 25 - 30 * 0.15 - 3 * 2.2 * 0.8 + 6},
      {{.path = "a", .sharp = 85, .exposure = 0.1, .tilt_deg = 0.5, .faces = 4}, 95.0},
      {{.path = "a", .sharp = 99, .faces = 9}, 100.0},
      {{.path = "a", .sharp = 10, .eyes_closed = 2}, 0.0},
      {{.path = "a", .sharp = 50, .faces = 3}, 59.0},
  };
  for (const auto& c : cases) {
    Result r = c.r;
    EXPECT_NEAR(culling::classify(r).score, c.score, 1e-9);
  }
  // The score ignores the options: eyes off still costs 25 per closed face.
  Result eyes{.path = "a", .sharp = 80, .eyes_closed = 2};
  culling::classify(eyes, {.eyes = false});
  EXPECT_TRUE(eyes.issues.isEmpty());
  EXPECT_DOUBLE_EQ(eyes.score, 30.0);
  // The worked example of the defaults.
  Result ex{.path = "a", .sharp = 62, .exposure = -0.45, .tilt_deg = 3.2, .faces = 2, .eyes_closed = 1,
            .tilt_conf = 0.8, .eye_conf = 0.7};
  culling::classify(ex);
  // Exposure -0.45 raises no "dark" issue, yet still takes 4.5 points off the score.
  EXPECT_EQ(ex.issues, QStringList({"eyes", "tilt"}));
  EXPECT_DOUBLE_EQ(*ex.confidence_of("tilt"), 0.8);
  EXPECT_NEAR(ex.score, 33.22, 1e-9);
}

TEST(Classify, FailedPhotoAndReset) {
  // Sharpness 90 would pass on its own, so the blur at full confidence and the score of 0 can only
  // come from the error text.
  Result bad{.path = "x.cr2", .sharp = 90, .group = 4, .best_in_group = false, .error = "Không đọc được RAW: x.cr2 (…)"};
  bad.issues = {"dup"};
  culling::classify(bad);
  EXPECT_EQ(bad.issues, QStringList({"blur"}));
  EXPECT_DOUBLE_EQ(*bad.confidence_of("blur"), 1.0);
  EXPECT_DOUBLE_EQ(bad.score, 0.0);
  EXPECT_EQ(bad.group, -1);
  EXPECT_TRUE(bad.best_in_group);

  // Grouping results are dropped; classifying twice gives the same record.
  Result r = clean();
  r.group = 2;
  r.best_in_group = false;
  r.issues = {"dup"};
  r.set_confidence("dup", 0.9);
  culling::classify(r);
  EXPECT_EQ(r.status(), "ok");
  EXPECT_TRUE(r.confidence.empty());
  EXPECT_EQ(r.group, -1);
  EXPECT_TRUE(r.best_in_group);
  Result again = r;
  EXPECT_EQ(culling::classify(again), r);
  // Comparing addresses proves the argument itself comes back, not an equal copy.
  EXPECT_EQ(&culling::classify(r), &r);
}
