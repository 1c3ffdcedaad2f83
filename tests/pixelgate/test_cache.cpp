/*
 * Checks the process-wide cache behind pixelgate::cached, using constBits() as proof of identity:
 * equal pointers mean both calls returned the same stored pixels, different ones mean a separate
 * load. Each test writes its picture into a temporary folder of its own, so keys don't meet, but
 * the entry count and the byte budget are shared by all tests. For that reason counts are compared
 * with a value read beforehand or with an upper limit, and the budget is set again after the test
 * that lowers it.
 */
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The cache is process-wide; each test uses keys of its own folder.

TEST(Cache, HitsShareOneImageAndSizesAreSeparateKeys) {
  fixtures::TempDir dir;
  const QString path = dir.file("a.jpg");
  photokit::write_jpeg(path, photokit::marked(200, 100));
  const QImage first = pixelgate::cached(path, 800);
  const QImage again = pixelgate::cached(path, 800);
  EXPECT_EQ(first.constBits(), again.constBits());
  const QImage other = pixelgate::cached(path, 50);
  EXPECT_EQ(other.size(), QSize(50, 25));
  EXPECT_NE(other.constBits(), first.constBits());
  // A different text for the same file is a different key.
  const QImage dotted = pixelgate::cached(dir.path() + "/./a.jpg", 800);
  EXPECT_NE(dotted.constBits(), first.constBits());
}

TEST(Cache, EvictsLeastRecentlyUsedBeyond400) {
  fixtures::TempDir dir;
  const QString path = dir.file("tiny.png");
  photokit::write_cv(path, photokit::marked(8, 8));
  // Keys (path, 1000 + i) are all the same 8 x 8 picture.
  auto key = [&](int i) { return pixelgate::cached(path, 1000 + i); };
  // Both images stay referenced to the end of the test, so their buffers can't be freed and handed
  // out again at the same address, which would upset the pointer comparisons below.
  const QImage k0 = key(0), k1 = key(1);
  // With k0 and k1 this makes 400 keys. Entries left by other tests are older, so they are pushed
  // out before any of these.
  for (int i = 2; i < 400; ++i) key(i);
  EXPECT_EQ(key(0).constBits(), k0.constBits());  // hit: k0 becomes the newest
  key(400);                                        // 401 keys: the oldest (k1) goes
  EXPECT_EQ(key(0).constBits(), k0.constBits());
  EXPECT_NE(key(1).constBits(), k1.constBits());
  EXPECT_LE(pixelgate::cache_stats().entries, 400);
}

TEST(Cache, MemoryBudgetEvictsToo) {
  fixtures::TempDir dir;
  const QString path = dir.file("mid.png");
  photokit::write_cv(path, photokit::marked(100, 100));  // 100 x 100 RGB: 30000 bytes
  // Three images take 90000 bytes and fit; the fourth would make 120000, so the least recently
  // used one has to leave.
  pixelgate::set_cache_budget(100000);
  const QImage a = pixelgate::cached(path, 2000), b = pixelgate::cached(path, 2001), c = pixelgate::cached(path, 2002);
  EXPECT_LE(pixelgate::cache_stats().bytes, 100000u);
  pixelgate::cached(path, 2003);  // fourth image passes the budget: a goes
  EXPECT_LE(pixelgate::cache_stats().bytes, 100000u);
  EXPECT_EQ(pixelgate::cached(path, 2003).constBits(), pixelgate::cached(path, 2003).constBits());
  EXPECT_NE(pixelgate::cached(path, 2000).constBits(), a.constBits());
  // An image larger than the whole budget leaves the kept ones in place.
  pixelgate::set_cache_budget(size_t(a.sizeInBytes()) * 2);
  const int kept = pixelgate::cache_stats().entries;
  ASSERT_GE(kept, 1);
  const QString big = dir.file("big.png");
  // Twice the width and height is four times the bytes of a, against a budget of two times, so
  // this picture can't fit even in an empty cache.
  photokit::write_cv(big, photokit::marked(a.width() * 2, a.height() * 2));
  EXPECT_EQ(pixelgate::cached(big, 0).width(), a.width() * 2);
  EXPECT_EQ(pixelgate::cache_stats().entries, kept);
  // The budget outlives this test; without this line later tests would run with room for two small
  // images.
  pixelgate::set_cache_budget(std::size_t(1536) << 20);
}

TEST(Cache, FailedLoadsAreNotStoredAndRetried) {
  fixtures::TempDir dir;
  const QString path = dir.file("later.png");
  const int before = pixelgate::cache_stats().entries;
  EXPECT_ANY_THROW(pixelgate::cached(path, 640));
  EXPECT_EQ(pixelgate::cache_stats().entries, before);
  photokit::write_cv(path, photokit::marked(30, 20));
  EXPECT_EQ(pixelgate::cached(path, 640).size(), QSize(30, 20));
}

TEST(Cache, ConcurrentCallersAgreeAndNothingBreaks) {
  fixtures::TempDir dir;
  std::vector<QString> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(dir.file(QString("p%1.jpg").arg(i)));
    photokit::write_jpeg(files.back(), photokit::marked(300 + i, 200));
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        // Threads start at staggered files: 0 and 6 ask for the same one in each round, while
        // their neighbours ask for others, so equal and different keys are both requested at once.
        const QString& f = files[size_t((t + round) % 6)];
        const QImage im = pixelgate::cached(f, 100);
        if (im.width() != 100) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(pixelgate::cached(files[0], 100).constBits(), pixelgate::cached(files[0], 100).constBits());
}
