/*
 * Runs culling::analyze on small photos written into temporary folders and checks the record it
 * returns: what a failed photo looks like, how exposure follows the grey levels, and which shots
 * group_duplicates then joins. The embedder is shared by the whole process and settles on its
 * model once, so tests that need the good toy model call use_toy_models_globally before their
 * first analyze. The two death tests need another model folder, so they set ORVAN_RES in a child
 * process and report through its exit code.
 */
#include "culling/analysis.h"
#include "culling/cullcache.h"
#include "culling/grouping.h"

#include "engine_fixtures.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>

using culling::Result;

namespace {

// Sums over the shorter length, so an empty embedding gives 0 instead of reading past its end. For
// unit vectors the result is the cosine of their angle.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) s += a[i] * b[i];
  return s;
}

// A failed photo still yields a record: its path and an error, marked "blur" with no confidence,
// and the remaining fields as checked here. The mtime of 0 also keeps it from counting as fresh
// for a photo with a present-day file time.
void expect_rejected(const Result& r, const QString& path, const char* what) {
  EXPECT_EQ(r.path, path) << what;
  EXPECT_FALSE(r.error.isEmpty()) << what;
  EXPECT_EQ(r.issues, QStringList{"blur"}) << what;
  EXPECT_TRUE(r.confidence.empty()) << what;
  EXPECT_EQ(r.score, 0.0) << what;
  EXPECT_EQ(r.mtime, 0.0) << what;
  EXPECT_EQ(r.dhash, 0u) << what;
  EXPECT_EQ(r.sharp, 0.0) << what;
  EXPECT_TRUE(r.emb.empty()) << what;
  EXPECT_TRUE(r.taken.isEmpty()) << what;
  EXPECT_EQ(r.group, -1) << what;
}

}  // namespace

// Covers two kinds of failure. The junk and missing files stop at loading, while the 4000 x 3
// strip and the 3 x 3 image decode properly and fail only when they are measured.
TEST(Analysis, OddPhotosBecomeRejectedRecordsInsteadOfErrors) {
  enginefx::use_toy_models_globally();
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("junk.jpg"), "not a photo");
  ASSERT_TRUE(cv::imwrite(dir.file("strip.png").toStdString(), cv::Mat(3, 4000, CV_8UC3, cv::Scalar(90, 120, 200))));
  ASSERT_TRUE(cv::imwrite(dir.file("tiny.png").toStdString(), cv::Mat(3, 3, CV_8UC3, cv::Scalar(10, 200, 30))));
  const struct {
    const char* name;
    bool loads;  // read, but the measures fail on it
  } cases[] = {{"junk.jpg", false}, {"missing.jpg", false}, {"strip.png", true}, {"tiny.png", true}};
  for (const auto& c : cases) {
    const Result r = culling::analyze(dir.file(c.name));
    expect_rejected(r, dir.file(c.name), c.name);
    EXPECT_EQ(r.status(), "blur") << c.name;
    // Compared with c.loads rather than just expected true, so the analysis prefix must also be
    // absent when the photo could not be read at all.
    EXPECT_EQ(r.error.startsWith(QString::fromUtf8("Không phân tích được ảnh: ")), c.loads) << r.error.toStdString();
  }
}

TEST(Analysis, FillsTheRecordAndLabelsIt) {
  enginefx::use_toy_models_globally();
  fixtures::TempDir dir;
  const QString path = dir.file("a.jpg");
  enginefx::write_jpeg(path, enginefx::scene(5, 1600, 1067), QString("2024:05:21 14:03:07"));
  const Result r = culling::analyze(path);
  EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(r.taken, "2024:05:21 14:03:07");
  EXPECT_EQ(r.mtime, *culling::file_mtime(path));
  EXPECT_TRUE(culling::is_fresh(r, path));
  EXPECT_NE(r.dhash, 0u);
  EXPECT_GT(r.sharp, 0.0);
  EXPECT_LE(r.sharp, 100.0);
  EXPECT_GE(r.exposure, -1.0);
  EXPECT_LE(r.exposure, 1.0);
  ASSERT_EQ(r.emb.size(), 32u);
  // Components are rounded to four decimals, so each is off by up to 0.00005. Over 32 components
  // of a unit vector this moves the squared length by about 0.0006 at most, within the 0.001
  // allowed.
  EXPECT_NEAR(dot(r.emb, r.emb), 1.0, 1e-3);

  // The labels are those of classify with the same options.
  Result again = r;
  culling::classify(again, {});
  EXPECT_EQ(again, r);
  // Sharpness ends at 100, so a minimum of 101 makes the photo count as unsharp whatever it shows.
  // The shake value then decides which of the two labels it gets.
  const culling::Options strict{.sharp_min = 101};
  const Result s = culling::analyze(path, strict);
  EXPECT_EQ(s.status(), s.shake > 0.45 ? "shake" : "blur");

  // Without AI grouping no embedding is computed; nothing else changes.
  Result plain = culling::analyze(path, culling::Options{.ai_dup = false});
  EXPECT_TRUE(plain.emb.empty());
  // The embedding is copied back so that the comparison below covers the other fields.
  plain.emb = r.emb;
  EXPECT_EQ(plain, r);
}

// Exposure is (mean / 255 - 0.47) * 2.2, shifted by clipped pixels and held within -1 to 1. With a
// white top tenth the mean is 0.9 * 120 + 0.1 * 255 = 133.5, which gives 0.118, and the clipped
// tenth adds 0.2 for about 0.318. Plain black would give -1.034 before any shift, so it ends at
// -1.
TEST(Analysis, ExposureFromTheGreyMeanAndClippedPixels) {
  fixtures::TempDir dir;
  // 640 x 480: a size at which multiplying by 1 / n does not give the exact mean.
  const struct {
    const char* name;
    int base, band;  // grey of the image and of its top tenth (48 of 480 rows)
    double want;
  } cases[] = {
      {"grey120", 120, 120, (120.0 / 255.0 - 0.47) * 2.2},
      {"tenth_white", 120, 255, ((133.5 / 255.0 - 0.47) * 2.2 + 0.2)},
      {"tenth_black", 120, 0, ((108.0 / 255.0 - 0.47) * 2.2 - 0.2)},
      {"black", 0, 0, -1.0},
      {"white", 255, 255, 1.0},
  };
  for (const auto& c : cases) {
    cv::Mat img(480, 640, CV_8UC3, cv::Scalar::all(c.base));
    img.rowRange(0, 48).setTo(cv::Scalar::all(c.band));
    // PNG is lossless, so the grey levels reach the analysis unchanged; JPEG could alter them and
    // break the 1e-12 tolerance.
    const QString path = dir.file(QString(c.name) + ".png");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), img));
    const Result r = culling::analyze(path, culling::Options{.ai_dup = false});
    ASSERT_TRUE(r.error.isEmpty()) << c.name << " " << r.error.toStdString();
    EXPECT_NEAR(r.exposure, c.want, 1e-12) << c.name;
    // A uniform image has an exactly known mean, so its exposure must match to the last bit.
    if (c.base == c.band) {
      EXPECT_EQ(r.exposure, c.want) << c.name;
    }
  }
}

TEST(Analysis, SameMomentShotsGroupAndDifferentScenesDoNot) {
  enginefx::use_toy_models_globally();
  fixtures::TempDir dir;
  const cv::Mat base = enginefx::scene(21, 1600, 1067);
  std::vector<QString> paths;
  // Appends the path before writing, so the index in paths, and later in rs, follows the order of
  // the calls: 0 to 2 are one moment, 3 and 4 other scenes.
  const auto add = [&](const QString& name, const cv::Mat& img, const QString& when) {
    paths.push_back(dir.file(name));
    enginefx::write_jpeg(paths.back(), img, when);
  };
  add("m1.jpg", base, "2024:05:21 14:03:07");
  add("m2.jpg", enginefx::jitter(base, 4, 2, 1), "2024:05:21 14:03:08");
  add("m3.jpg", enginefx::jitter(base, -3, 5, 2), "2024:05:21 14:03:09");
  add("o1.jpg", enginefx::scene(22, 1600, 1067), "2024:05:21 14:05:00");
  add("o2.jpg", enginefx::scene(23, 1600, 1067), "2024:05:21 14:06:00");

  std::vector<Result> rs;
  for (const auto& p : paths) rs.push_back(culling::analyze(p));
  // No cosine reaches 1.01, so embeddings cannot join anything here and the hashes alone must find
  // the group, with at most 10 differing bits.
  EXPECT_EQ(culling::group_duplicates(rs, 10, 40, 1.01), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rs[i].group, 0) << i;
  EXPECT_EQ(rs[3].group, -1);
  EXPECT_EQ(rs[4].group, -1);
  const int best = static_cast<int>(std::count_if(rs.begin(), rs.begin() + 3, [](const Result& r) { return r.best_in_group; }));
  EXPECT_EQ(best, 1);
  // The embeddings of one moment lie closer than those of different scenes.
  EXPECT_GT(dot(rs[0].emb, rs[1].emb), dot(rs[0].emb, rs[3].emb));
}

// The process-wide embedder decides once per process, so these cases run in
// a fresh child process each.
TEST(AnalysisDeathTest, BrokenEmbeddingModelLeavesOnlyTheEmbeddingEmpty) {
  // The threadsafe style starts the test program anew for the child, which runs this test again up
  // to EXPECT_EXIT. The embedder is therefore still undecided there, even if earlier tests have
  // loaded a model in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fixtures::TempDir dir;
  const QString path = dir.file("a.jpg");
  enginefx::write_jpeg(path, enginefx::scene(8, 900, 600), QString("2024:05:21 14:03:07"));
  enginefx::write_toy_models(dir.file("res/models"), "garbage-model");
  const auto child = [&] {
    // Must come before the first analyze, which fixes the model for the process. The final 1
    // replaces a value inherited from the parent.
    setenv("ORVAN_RES", dir.file("res").toUtf8().constData(), 1);
    Result r = culling::analyze(path);
    const Result plain = culling::analyze(path, culling::Options{.ai_dup = false});
    // Without a usable model a fresh record without embedding is reused.
    const bool reused = culling::reusable(plain, path, true);
    // The failed load is said once, in Vietnamese; the next photo has none.
    const bool said = r.emb_error.startsWith(QStringLiteral("Mô hình")) && culling::analyze(path).emb_error.isEmpty();
    r.emb_error.clear();
    // A failed expectation inside the child would not reach the parent, so all conditions are
    // folded into the exit code.
    fixtures::exit_child(r.error.isEmpty() && r.emb.empty() && r == plain && reused && said ? 0 : 1);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(AnalysisDeathTest, WorkingModelMakesRecordsWithoutEmbeddingStale) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fixtures::TempDir dir;
  const QString path = dir.file("a.jpg");
  enginefx::write_jpeg(path, enginefx::scene(8, 900, 600));
  enginefx::write_toy_models(dir.file("res/models"));
  const auto child = [&] {
    setenv("ORVAN_RES", dir.file("res").toUtf8().constData(), 1);
    const Result plain = culling::analyze(path, culling::Options{.ai_dup = false});
    const Result full = culling::analyze(path);
    // The same record without an embedding is stale when AI grouping is wanted and reusable when
    // it is not.
    const bool ok = !culling::reusable(plain, path, true) && culling::reusable(plain, path, false) &&
                    culling::reusable(full, path, true) && full.emb.size() == 32;
    fixtures::exit_child(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(Analysis, UnreadablePhotoKeepsTheLoadersSentence) {
  enginefx::use_toy_models_globally();
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("junk.jpg"), "not a photo");
  const struct {
    const char* name;
    const char* error;
  } cases[] = {{"junk.jpg", "Không đọc được ảnh: junk.jpg (không phải tệp ảnh)"},
               {"missing.jpg", "Không đọc được ảnh: missing.jpg (không tìm thấy tệp)"}};
  for (const auto& c : cases) {
    const Result r = culling::analyze(dir.file(c.name));
    // The whole sentence is compared, so the file name without its folder and the reason in
    // brackets are both fixed.
    EXPECT_EQ(r.error.toStdString(), c.error) << c.name;
    EXPECT_EQ(r.issues, QStringList{"blur"}) << c.name;
  }
}
