// Face cache: keys, lookups, stored answers, the file form, flushing and trimming.
#include "facekit.h"

#include "photokit/photos.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

using facekit::FaceTest;
using facekit::Photo;
using faces::Box;
using faces::FaceList;
namespace seams = faces::seams;

namespace {

// The ordered type keeps the keys in file order, which the trimming test needs to tell the oldest
// entry from the newest.
nlohmann::ordered_json read_json(const QString& path) {
  return nlohmann::ordered_json::parse(fixtures::read_all(path));
}

}  // namespace

// The second in the key makes an edited photo miss its old answer. Times before 1970 keep their
// minus sign, and a file whose time cannot be read is stored under its path alone.
TEST_F(FaceTest, KeyJoinsPathAndWholeSecondsOrIsTheBarePath) {
  const QString p = photo("a.jpg", {});
  set_mtime(p, 1700000123);
  EXPECT_EQ(faces::_key(p), p + "|1700000123");
  set_mtime(p, -5);
  EXPECT_EQ(faces::_key(p), p + "|-5");
  const QString missing = dir.file("missing.jpg");
  EXPECT_EQ(faces::_key(missing), missing);
  // The path is taken exactly as given, without normalising it.
  const QString odd = dir.path() + "/./a.jpg";
  EXPECT_EQ(faces::_key(odd), odd + "|-5");
}

TEST_F(FaceTest, EmptyPathTouchesNothing) {
  EXPECT_TRUE(faces::faces("").empty());
  EXPECT_EQ(seams::cache_size(), 0u);
  EXPECT_EQ(seams::pending(), 0);
  EXPECT_TRUE(detected.empty());
}

// Each row is divided by the image size and rounded to four decimals: 100/800 = 0.125, 590/600 =
// 0.9833, 33.33/800 = 0.0417. Boxes that reach past the edge are not clipped, so -8/800 stays
// -0.01.
TEST_F(FaceTest, DetectsOnceAndConvertsRowsToRoundedFractions) {
  Photo ph;
  ph.w = 800;
  ph.h = 600;
  ph.rows = {{100.f, 60.f, 200.f, 150.f}, {-8.f, 590.f, 40.f, 30.f}, {123.45f, 77.77f, 33.33f, 44.44f}};
  const QString p = photo("a.jpg", ph);
  const FaceList want = {{0.125, 0.1, 0.25, 0.25},
                         {-0.01, 0.9833, 0.05, 0.05},
                         {0.1543, 0.1296, 0.0417, 0.0741}};
  EXPECT_EQ(faces::faces(p), want);
  EXPECT_EQ(faces::faces(p), want);
  EXPECT_EQ(detected.size(), 1u);
  // The second lookup was a hit; only new answers count as pending.
  EXPECT_EQ(seams::pending(), 1);
}

// Only the width counts, so the face 19 wide and 40 tall goes too. The limit is tested before
// rounding: 20.01/800 = 0.0250125 passes, although it would round to 0.025, the value that is
// dropped.
TEST_F(FaceTest, FacesAtMostTwoAndAHalfPercentWideAreDropped) {
  Photo ph;
  ph.w = 800;  // 2.5 % is 20 pixels
  ph.rows = {{10.f, 10.f, 20.f, 20.f}, {100.f, 10.f, 20.01f, 20.f}, {200.f, 10.f, 19.f, 40.f}};
  const FaceList got = faces::faces(photo("a.jpg", ph));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].x, 0.125);
}

// A new modification time gives a new key and so a new detection. The entry under the old key is
// not replaced, so both end up in the file.
TEST_F(FaceTest, ChangedModificationSecondDetectsAgainAndKeepsTheOldEntry) {
  Photo ph;
  ph.rows = {{80.f, 60.f, 80.f, 60.f}};
  const QString p = photo("a.jpg", ph);
  set_mtime(p, 1000);
  faces::faces(p);
  set_mtime(p, 1000);  // same second: still a hit
  faces::faces(p);
  EXPECT_EQ(detected.size(), 1u);
  set_mtime(p, 2000);
  faces::faces(p);
  EXPECT_EQ(detected.size(), 2u);
  faces::flush();
  const auto j = read_json(cache_path());
  EXPECT_TRUE(j.contains((p + "|1000").toStdString()));
  EXPECT_TRUE(j.contains((p + "|2000").toStdString()));
}

TEST_F(FaceTest, FailedAnswersAreCachedButAMissingDetectorIsNot) {
  Photo broken;
  broken.unreadable = true;
  Photo failing;
  failing.detector_fails = true;
  Photo plain;
  plain.rows = {{80.f, 60.f, 80.f, 60.f}};
  const QString a = photo("unreadable.jpg", broken);
  const QString b = photo("failing.jpg", failing);
  const QString c = photo("plain.jpg", plain);
  const QString missing = dir.file("missing.jpg");

  // No detector: empty answers, nothing stored for readable photos.
  no_detector = true;
  EXPECT_TRUE(faces::faces(c).empty());
  // The loader throws before the detector is asked, so this failure does not depend on the
  // detector and can be kept.
  EXPECT_TRUE(faces::faces(a).empty());  // unreadable: cached even so
  EXPECT_EQ(seams::pending(), 1);

  // With the model in place the readable photo is detected now.
  no_detector = false;
  EXPECT_EQ(faces::faces(c).size(), 1u);
  EXPECT_TRUE(faces::faces(b).empty());
  EXPECT_TRUE(faces::faces(missing).empty());
  // One answer from before plus the plain, failing and missing photos.
  EXPECT_EQ(seams::pending(), 4);
  const size_t calls = detected.size();
  EXPECT_TRUE(faces::faces(a).empty());
  EXPECT_TRUE(faces::faces(b).empty());
  EXPECT_TRUE(faces::faces(missing).empty());
  // The detector records a call before it fails, so detecting failing.jpg again would raise this
  // count.
  EXPECT_EQ(detected.size(), calls);

  faces::flush();
  const auto j = read_json(cache_path());
  EXPECT_EQ(j.size(), 4u);
  EXPECT_TRUE(j.contains(missing.toStdString()));  // bare path: no time to read
  EXPECT_EQ(j[missing.toStdString()], nlohmann::ordered_json::array());
}

// Pins the exact bytes of the file: a space after each comma and colon, whole numbers written as
// 0.0 and 1.0, and no line break at the end. Text outside ASCII is escaped, with the emoji as a
// surrogate pair. The negative height, -12.5/1000 = -0.0125, is stored as it is.
TEST_F(FaceTest, FileIsOneCompactLineWithEscapedText) {
  Photo ph;
  ph.w = 1000;
  ph.h = 1000;
  ph.rows = {{123.4f, 0.f, 1000.f, -12.5f}, {500.f, 250.f, 100.f, 100.f}};
  const QString viet = photo(QString::fromUtf8("Ảnh cưới 😀.jpg"), ph);
  const QString none = photo("none.jpg", {});
  set_mtime(viet, 1700000000);
  set_mtime(none, 1700000001);
  faces::faces(viet);
  faces::faces(none);
  faces::flush();
  const std::string folder = nlohmann::json(dir.path().toStdString()).dump();
  // dump() escapes the folder but also puts quotes around it; they are cut off so that the text
  // fits inside a longer key.
  const std::string dirpart = folder.substr(1, folder.size() - 2);
  const std::string want = "{\"" + dirpart + "/\\u1ea2nh c\\u01b0\\u1edbi \\ud83d\\ude00.jpg|1700000000\": " +
                           "[[0.1234, 0.0, 1.0, -0.0125], [0.5, 0.25, 0.1, 0.1]], \"" + dirpart +
                           "/none.jpg|1700000001\": []}";
  EXPECT_EQ(fixtures::read_all(cache_path()), want);

  // A fresh start reads the same keys and boxes back, without detecting.
  const FaceList before = faces::faces(viet);
  // Drops the answers in memory, so the next lookup has to come from the file just written.
  seams::reset_cache(cache_path());
  detected.clear();
  EXPECT_EQ(faces::faces(viet), before);
  EXPECT_TRUE(faces::faces(none).empty());
  EXPECT_TRUE(detected.empty());
  EXPECT_EQ(seams::cache_size(), 2u);
}

TEST_F(FaceTest, FlushWritesOnlyWhenAnswersArePending) {
  faces::flush();  // never loaded
  EXPECT_FALSE(QFile::exists(cache_path()));
  fixtures::write_all(cache_path(), "{\"kept\": []}");
  seams::reset_cache(cache_path());
  // No file has this name, so the key is the bare path and matches the entry in the file.
  EXPECT_TRUE(faces::faces("kept").empty());  // a hit loads the file, adds nothing
  // Any write by flush() would replace this text, so finding it unchanged proves that nothing was
  // written.
  fixtures::write_all(cache_path(), "changed on disk");
  faces::flush();
  EXPECT_EQ(fixtures::read_all(cache_path()), "changed on disk");
}

// The 25th new answer writes the file by itself and sets the pending count back to 0, without a
// call to flush().
TEST_F(FaceTest, WritesEveryTwentyFiveAnswers) {
  for (int i = 0; i < 24; ++i) faces::faces(photo(QString("p%1.jpg").arg(i), {}));
  EXPECT_FALSE(QFile::exists(cache_path()));
  EXPECT_EQ(seams::pending(), 24);
  faces::faces(photo("p24.jpg", {}));
  EXPECT_EQ(seams::pending(), 0);
  EXPECT_EQ(read_json(cache_path()).size(), 25u);
}

TEST_F(FaceTest, FailedWriteIsRetriedByTheNextAnswer) {
  const QString blocker = dir.file("blocked");
  // A plain file stands where the parent folder belongs, so the cache file cannot be created
  // there.
  fixtures::write_all(blocker, "a file where a folder should be");
  const QString target = blocker + "/faces.json";
  seams::reset_cache(target);
  for (int i = 0; i < 25; ++i) faces::faces(photo(QString("p%1.jpg").arg(i), {}));
  EXPECT_EQ(seams::pending(), 25);  // the write failed silently
  ASSERT_TRUE(QFile::remove(blocker));
  ASSERT_TRUE(QDir().mkpath(blocker));
  // The failed write left 25 answers pending. The 26th is still past the mark, so it tries again
  // and saves all of them, not just itself.
  faces::faces(photo("p25.jpg", {}));
  EXPECT_EQ(seams::pending(), 0);
  EXPECT_EQ(read_json(target).size(), 26u);
}

// The limit is checked with the new answer included. 19999 + 1 = 20000 is not above it, so
// everything stays. 20000 + 1 = 20001 is, so the oldest 5001 entries, old0 to old5000, go and
// 15000 remain.
TEST_F(FaceTest, TrimsToTheNewestFifteenThousandAboveTwentyThousand) {
  struct Case {
    int stored;       // entries in the file before one new answer
    size_t kept;      // entries after the write
    std::string first;
  };
  for (const Case& c : {Case{19999, 20000, "old0"}, Case{20000, 15000, "old5001"}}) {
    SCOPED_TRACE(c.stored);
    std::string text = "{";
    for (int i = 0; i < c.stored; ++i) text += (i ? ", \"old" : "\"old") + std::to_string(i) + "\": []";
    text += "}";
    fixtures::write_all(cache_path(), text);
    seams::reset_cache(cache_path());
    const QString fresh = photo(QString("new%1.jpg").arg(c.stored), {});
    faces::faces(fresh);
    faces::flush();
    EXPECT_EQ(seams::cache_size(), c.kept);
    const auto j = read_json(cache_path());
    EXPECT_EQ(j.size(), c.kept);
    EXPECT_EQ(j.begin().key(), c.first);
    EXPECT_EQ(j.back(), nlohmann::ordered_json::array());
    // New answers go to the end of the file, so position stands for age and trimming cuts from the
    // front.
    EXPECT_EQ(std::prev(j.end()).key(), faces::_key(fresh).toStdString());
    // Dropped entries are gone from memory too: looking one up stores anew.
    EXPECT_TRUE(faces::faces("old0").empty());
    // old0 survives the first case and is a hit; in the second it was trimmed, so its lookup adds
    // a pending answer.
    EXPECT_EQ(seams::pending(), c.stored == 20000 ? 1 : 0);
  }
}

// A file that cannot be used as a whole must neither raise an error nor leave entries behind. No
// photo is registered as "a", so its lookup stores one empty answer; an entry kept from the key
// with the invalid byte would make the size 2.
TEST_F(FaceTest, BrokenFilesStartAnEmptyCache) {
  const std::vector<std::string> broken = {
      "[]", "{\"a\": [[0.1, 0.2", "\x89PNG\r\n\x1a\n\xff\xfe", "\xEF\xBB\xBF{}", "42", "{\"\xff\": []}", ""};
  for (const std::string& text : broken) {
    SCOPED_TRACE(text);
    fixtures::write_all(cache_path(), text);
    seams::reset_cache(cache_path());
    EXPECT_TRUE(faces::faces("a").empty());
    EXPECT_EQ(seams::cache_size(), 1u);  // only the answer just stored
  }
}

// One bad value costs only its own entry. The good entries on both sides of it must survive, and
// whole numbers are accepted as coordinates, so 4 reads back as 4.0.
TEST_F(FaceTest, EntriesOfTheWrongShapeAreDetectedAgain) {
  Photo ph;
  ph.rows = {{80.f, 60.f, 80.f, 60.f}};
  const QString p = photo("p.jpg", ph);
  const std::string key = faces::_key(p).toStdString();
  const std::string bad[] = {"5", "[[1, 2, 3]]", "[[1, 2, 3, \"x\"]]", "{\"a\": 1}", "[1, 2, 3, 4]",
                             "[[1, 2, 3, [4]]]", "null"};
  for (const std::string& value : bad) {
    SCOPED_TRACE(value);
    // dump() quotes and escapes the key, since a path may hold characters that JSON does not allow
    // as they are.
    const std::string text = "{\"keep\": [[0.1, 0.2, 0.3, 4]], " + nlohmann::json(key).dump() + ": " + value +
                             ", \"last\": []}";
    fixtures::write_all(cache_path(), text);
    seams::reset_cache(cache_path());
    detected.clear();
    EXPECT_EQ(faces::faces(p).size(), 1u);
    EXPECT_EQ(detected.size(), 1u);
    EXPECT_EQ(faces::faces("keep"), (FaceList{{0.1, 0.2, 0.3, 4.0}}));
    EXPECT_TRUE(faces::faces("last").empty());
    // Still the one call made for p; the neighbours were answered from the file.
    EXPECT_EQ(detected.size(), 1u);
  }
}

TEST_F(FaceTest, DetectorSeesTheSharedPhotoAtEightHundredPixelsInBgr) {
  // Brings the real loader back; only the detector is replaced after this, to record what it
  // receives.
  faces::seams::restore_defaults();
  struct Seen {
    int w = 0, h = 0;
    cv::Vec3b corner, middle;
  } seen;
  faces::seams::set_detector([&](const cv::Mat& bgr) -> std::optional<std::vector<culling::FaceRow>> {
    seen = {bgr.cols, bgr.rows, bgr.at<cv::Vec3b>(0, 0), bgr.at<cv::Vec3b>(bgr.rows / 2, bgr.cols / 2)};
    return std::vector<culling::FaceRow>{{200, 150, 80, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.9f}};
  });
  // A red photo with a blue centre, 4000 x 3000 turned upright to 3000 x 4000.
  cv::Mat bgr(3000, 4000, CV_8UC3, cv::Scalar(0, 0, 255));
  // The square lies around the exact centre, (2000, 1500), so the middle pixel is blue whichever
  // way the photo is turned, while the corners stay red.
  cv::rectangle(bgr, cv::Rect(1800, 1300, 400, 400), cv::Scalar(255, 0, 0), cv::FILLED);
  const QString jpeg = dir.file("big.jpg");
  photokit::write_jpeg(jpeg, bgr);
  photokit::set_exif(jpeg, 6);
  const FaceList got = faces::faces(jpeg);
  EXPECT_EQ(seen.w, 600);
  EXPECT_EQ(seen.h, 800);
  // JPEG changes colours slightly, so the channels are compared with wide limits instead of exact
  // values.
  EXPECT_GT(seen.corner[2], 200);  // red stays in the third channel
  EXPECT_LT(seen.corner[0], 60);
  EXPECT_GT(seen.middle[0], 200);
  // Fractions of the upright 600 x 800 image: 200/600 = 0.3333, 150/800 = 0.1875, 80/600 = 0.1333
  // and 60/800 = 0.075.
  EXPECT_EQ(got, (FaceList{{0.3333, 0.1875, 0.1333, 0.075}}));

  // An RGBA photo reaches the detector as three channels.
  cv::Mat bgra(100, 200, CV_8UC4, cv::Scalar(0, 255, 0, 128));
  const QString png = dir.file("alpha.png");
  photokit::write_cv(png, bgra);
  faces::faces(png);
  // A photo already smaller than the detection size is not enlarged.
  EXPECT_EQ(seen.w, 200);
  EXPECT_EQ(seen.h, 100);
  // Alpha is dropped, not blended: at 128 of 255 a blend would have changed the pure green.
  EXPECT_EQ(seen.corner, cv::Vec3b(0, 255, 0));
}
