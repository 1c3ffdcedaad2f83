/*
 * Saves cull records to JSON files in the user's folder, loads them back, and checks which files
 * are refused and when a loaded record may stand in for a new analysis. The tests share one cache
 * folder, so they use different keys to keep their files apart. Those about damaged or moved
 * content write the file themselves at the path _cache_file gives and then call load_cache. The
 * last two work on records and a real photo file's time, without touching the cache.
 */
#include "culling/cullcache.h"

#include "support/paths.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using culling::Result;

namespace {

// Builds the expected folder independently of the cache code, so a change of location there shows
// up as a failure.
QString cache_dir() { return QDir(paths::USER_DIR()).filePath("loc_anh"); }

// Gives the fields values other than their defaults, so that one lost in saving or loading makes
// the comparison fail. The error stays empty because a record with an error is left out of the
// file.
Result full_record(const QString& path) {
  Result r{.path = path};
  r.sharp = 61.25;
  r.exposure = -0.125;
  r.tilt_deg = 3.0;
  r.faces = 2;
  r.eyes_closed = 1;
  r.shake = 0.3;
  // The largest 64-bit value. It fits neither a signed 64-bit integer nor a double, which would
  // round it to 2^64, so it only survives if read and written as an unsigned integer.
  r.dhash = 18446744073709551615ULL;
  r.group = 4;
  r.best_in_group = false;
  r.issues = {"eyes", "dup"};
  r.confidence = {{"eyes", 0.66}, {"dup", 0.8}};
  r.score = 33.22;
  r.tilt_conf = 0.8;
  r.eye_conf = 0.66;
  r.emb = {0.5, -0.5, 0.7071};
  // Needs 16 significant digits; printing 15 would drop the last one and the loaded time would
  // differ.
  r.mtime = 1716300187.123456;
  r.taken = "2024:05:21 14:03:07";
  return r;
}

// Sets access and modification time to a whole second, so the limits tested against it are exact.
// ASSERT_EQ needs a void function and, on failure, leaves only this helper, not the calling test.
void set_mtime(const QString& path, time_t sec) {
  const timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

}  // namespace

TEST(CullCache, FileNameIsTheKeysDigest) {
  // Removed first, so that finding the folder below proves _cache_file creates it by itself.
  QDir(cache_dir()).removeRecursively();
  const QString f = culling::_cache_file("abc");  // md5("abc") = 900150983cd24fb0...
  EXPECT_EQ(f, cache_dir() + "/900150983cd24fb0.json");
  EXPECT_TRUE(QFileInfo(cache_dir()).isDir());
  // The flag after the bar is part of the key, so the same folder has separate caches for the two
  // settings.
  EXPECT_NE(culling::_cache_file("/shoot|True"), culling::_cache_file("/shoot|False"));
  // The name is 16 hex digits of the digest plus ".json", 16 + 5 = 21 characters, even for a key
  // with Vietnamese letters.
  EXPECT_EQ(QFileInfo(culling::_cache_file(QString::fromUtf8("Đám cưới|False"))).fileName().size(), 21);
}

TEST(CullCache, UnsavedKeyLoadsEmptyAndMakesTheFolder) {
  QDir(cache_dir()).removeRecursively();
  EXPECT_TRUE(culling::load_cache("never saved").empty());
  EXPECT_TRUE(QFileInfo(cache_dir()).isDir());
}

TEST(CullCache, RoundTripKeepsEveryField) {
  const QString viet = QString::fromUtf8("/ảnh cưới/Hùng & Lan/IMG_0001.jpg");
  std::vector<Result> rs{full_record(viet), full_record("/b.jpg")};
  // The second record carries the low edge values instead: no embedding, a zero hash and a time
  // without a fraction.
  rs[1].emb.clear();
  rs[1].dhash = 0;
  rs[1].mtime = 1.0;
  // Three records go in and two come out: a photo that failed is not cached, so it will be
  // analysed again next time.
  Result broken{.path = "/broken.jpg"};
  broken.error = "cannot read";
  broken.issues = {"blur"};
  rs.push_back(broken);
  culling::save_cache("k", rs);

  const auto loaded = culling::load_cache("k");
  ASSERT_EQ(loaded.size(), 2u);
  // Loaded items keep the order in which they were saved, which is why they can be checked by
  // position.
  EXPECT_EQ(loaded.items()[0].first, viet);
  EXPECT_EQ(loaded.items()[0].second, rs[0]);
  EXPECT_EQ(loaded.items()[1].second, rs[1]);
  EXPECT_EQ(loaded.find("/broken.jpg"), nullptr);
  ASSERT_NE(loaded.find("/b.jpg"), nullptr);

  const std::string text = fixtures::read_all(culling::_cache_file("k"));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(viet.toStdString()), std::string::npos);  // not \u escapes
  EXPECT_NE(text.find("\"dhash\": 18446744073709551615"), std::string::npos);
}

// Fixes the text byte by byte: the order of members, one space after each comma and colon, whole
// floats written as 50.0, and fields left at their defaults still present.
TEST(CullCache, ExactFileForm) {
  Result r{.path = "/p/a.jpg"};
  r.sharp = 50;
  r.issues = {"blur"};
  r.confidence = {{"blur", 0.5}};
  r.dhash = 7;
  r.mtime = 1700000000.5;
  culling::save_cache("form", {r});
  EXPECT_EQ(fixtures::read_all(culling::_cache_file("form")),
            "{\"v\": 2, \"items\": {\"/p/a.jpg\": {\"path\": \"/p/a.jpg\", \"sharp\": 50.0, \"exposure\": 0.0, "
            "\"tilt_deg\": 0.0, \"faces\": 0, \"eyes_closed\": 0, \"shake\": 0.0, \"dhash\": 7, \"group\": -1, "
            "\"best_in_group\": true, \"issues\": [\"blur\"], \"confidence\": {\"blur\": 0.5}, \"score\": 0.0, "
            "\"error\": \"\", \"tilt_conf\": 0.0, \"eye_conf\": 0.0, \"emb\": [], \"mtime\": 1700000000.5, "
            "\"taken\": \"\"}}}");
  culling::save_cache("empty", {});
  EXPECT_EQ(fixtures::read_all(culling::_cache_file("empty")), "{\"v\": 2, \"items\": {}}");
}

// The later record for a path replaces the content but not the position, so a1, b, a2 loads as
// /a.jpg with score 2, then /b.jpg.
TEST(CullCache, DuplicatePathsKeepFirstPlaceLastContent) {
  Result a1{.path = "/a.jpg"}, b{.path = "/b.jpg"}, a2{.path = "/a.jpg"};
  a1.score = 1;
  a2.score = 2;
  culling::save_cache("dups", {a1, b, a2});
  const auto loaded = culling::load_cache("dups");
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.items()[0].first, "/a.jpg");
  EXPECT_EQ(loaded.items()[0].second.score, 2);
}

// One unusable item discards the whole file: in the cases with /b.jpg the first item is valid, yet
// nothing is loaded. Unknown members and missing ones other than the path are tolerated.
TEST(CullCache, UnusableFilesLoadEmpty) {
  const std::string item = "{\"path\": \"/a.jpg\", \"sharp\": 12.5}";
  const struct {
    const char* what;
    std::string text;
    bool usable;
  } cases[] = {
      {"valid", "{\"v\": 2, \"items\": {\"/a.jpg\": " + item + "}}", true},
      {"integer for a float", "{\"v\": 2, \"items\": {\"/a.jpg\": {\"path\": \"/a.jpg\", \"sharp\": 12}}}", true},
      {"extra member", "{\"v\": 2, \"items\": {\"/a.jpg\": {\"path\": \"/a.jpg\", \"sharp\": 12.5, \"x\": [1]}}}", true},
      {"version written 2.0", "{\"v\": 2.0, \"items\": {\"/a.jpg\": " + item + "}}", true},
      {"version as text", "{\"v\": \"2\", \"items\": {\"/a.jpg\": " + item + "}}", false},
      {"version 1", "{\"v\": 1, \"items\": {\"/a.jpg\": " + item + "}}", false},
      {"no version", "{\"items\": {\"/a.jpg\": " + item + "}}", false},
      {"no items", "{\"v\": 2}", false},
      {"item not an object", "{\"v\": 2, \"items\": {\"/a.jpg\": " + item + ", \"/b.jpg\": 3}}", false},
      {"item without path", "{\"v\": 2, \"items\": {\"/a.jpg\": " + item + ", \"/b.jpg\": {\"sharp\": 1.0}}}", false},
      {"wrong type", "{\"v\": 2, \"items\": {\"/a.jpg\": {\"path\": \"/a.jpg\", \"sharp\": \"x\"}}}", false},
      {"negative hash", "{\"v\": 2, \"items\": {\"/a.jpg\": {\"path\": \"/a.jpg\", \"dhash\": -1}}}", false},
      {"not json", "{\"v\": 2, \"items\": ", false},
      {"top level array", "[2]", false},
      {"bad utf-8", "{\"v\": 2, \"items\": {\"/\xff.jpg\": {\"path\": \"/a.jpg\"}}}", false},
  };
  for (const auto& c : cases) {
    fixtures::write_all(culling::_cache_file("bad"), c.text);
    const auto loaded = culling::load_cache("bad");
    EXPECT_EQ(loaded.size(), c.usable ? 1u : 0u) << c.what;
    // A usable case that loads nothing has already failed above; the second check keeps items()[0]
    // from reading an empty list.
    if (c.usable && !loaded.empty()) {
      // Compared as std::string because == on two char pointers would compare addresses, not text.
      EXPECT_EQ(loaded.items()[0].second.sharp, c.what == std::string("integer for a float") ? 12.0 : 12.5);
      EXPECT_TRUE(loaded.items()[0].second.emb.empty());  // missing members keep defaults
      EXPECT_EQ(loaded.items()[0].second.group, -1);
    }
  }
}

// The key in items wins over the path stored inside the record.
TEST(CullCache, RecordTakesItsPathFromItsKey) {
  fixtures::write_all(culling::_cache_file("moved"),
                      "{\"v\": 2, \"items\": {\"/new/a.jpg\": {\"path\": \"/old/a.jpg\", \"score\": 5.0}}}");
  const auto loaded = culling::load_cache("moved");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.items()[0].second.path, "/new/a.jpg");
}

TEST(CullCache, FailedWriteIsIgnored) {
  // A non-empty folder where the cache file belongs cannot be replaced.
  const QString target = culling::_cache_file("blocked");
  // Creates a folder under the very name of the cache file, with another one inside so that it is
  // not empty.
  ASSERT_TRUE(QDir().mkpath(target + "/inside"));
  Result r{.path = "/a.jpg"};
  EXPECT_NO_THROW(culling::save_cache("blocked", {r}));
  EXPECT_TRUE(QFileInfo(target + "/inside").isDir());
  EXPECT_TRUE(culling::load_cache("blocked").empty());
}

// The difference must be strictly below one second in either direction: 0.999 passes and 1.0 does
// not.
TEST(CullCache, FreshnessIsWithinOneSecond) {
  fixtures::TempDir dir;
  const QString photo = dir.file("a.jpg");
  fixtures::write_all(photo, "x");
  set_mtime(photo, 1700000000);
  const struct {
    double mtime;
    bool fresh;
  } cases[] = {{1700000000.0, true}, {1700000000.0 - 0.999, true}, {1700000000.999, true},
               {1700000000.0 - 1.0, false}, {1700000001.0, false}, {0.0, false}};
  for (const auto& c : cases) {
    Result r{.path = photo};
    r.mtime = c.mtime;
    EXPECT_EQ(culling::is_fresh(r, photo), c.fresh) << std::fixed << c.mtime;
  }
  Result r{.path = photo};
  r.mtime = 1700000000.0;
  // The record's time is the right one, so only the missing photo can make it stale.
  QFile::remove(photo);
  EXPECT_FALSE(culling::is_fresh(r, photo));
}

// A record is reused when it is fresh and either has an embedding, or none is wanted, or none can
// be made. The last argument states whether embeddings work, so the table does not depend on an
// installed model.
TEST(CullCache, ReuseRule) {
  fixtures::TempDir dir;
  const QString photo = dir.file("a.jpg");
  fixtures::write_all(photo, "x");
  const double now = *culling::file_mtime(photo);
  const struct {
    bool fresh, has_emb, ai_dup, embeddings_on, reuse;
  } cases[] = {
      {true, true, true, true, true},     {true, false, true, true, false},
      {true, false, false, true, true},   {true, false, true, false, true},  // no model: reused as with AI off
      {false, true, true, true, false},   {false, false, false, false, false},
  };
  for (const auto& c : cases) {
    Result r{.path = photo};
    // Five seconds is well beyond the tolerance of one second.
    r.mtime = c.fresh ? now : now - 5;
    if (c.has_emb) r.emb = std::vector<double>(32, 0.1);
    EXPECT_EQ(culling::reusable(r, photo, c.ai_dup, c.embeddings_on), c.reuse)
        << c.fresh << c.has_emb << c.ai_dup << c.embeddings_on;
  }
}
