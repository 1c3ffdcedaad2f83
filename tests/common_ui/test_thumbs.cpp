// ThumbLoader: delivery on the GUI thread, no decoding there, one load per
// path at a time, cache answers, larger sizes and unreadable photos.
#include "common/thumbs.h"
#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace ui::common;

namespace {

// A decoder that holds each load at a gate until release(), so a test can pile up requests while a
// load is still running. It records how often, at what size and on which thread it was called; the
// fixture below installs it in the shared loader and takes it out again.
struct FakeDecoder {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> calls{0};
  std::atomic<bool> on_gui{false};
  // The thread that builds the fixture, which is the one running the test.
  QThread* gui = QThread::currentThread();
  QList<int> sizes;

  // The returned function keeps a pointer to this object, so no load may still be running when the
  // fake is destroyed.
  ThumbLoader::Decoder fn() {
    return [this](const QString& path, int max_side) {
      if (QThread::currentThread() == gui) on_gui = true;
      {
        std::unique_lock l(m);
        // Counted before the wait, so `calls` includes loads still held at the gate.
        ++calls;
        sizes << max_side;
        // The wait gives up the mutex, so several loads can be held together. After five seconds a
        // load goes on even if the gate was never opened.
        cv.wait_for(l, std::chrono::seconds(5), [this] { return open; });
      }
      if (path.endsWith("broken.jpg")) throw std::runtime_error("hỏng");
      // The width repeats the size asked for, so a test can read it off the pixmap: 260 gives 260
      // x 130.
      QImage img(max_side, max_side / 2, QImage::Format_RGB888);
      img.fill(Qt::red);
      return img;
    };
  }
  void release() {
    std::lock_guard l(m);
    // The gate stays open, so later loads pass straight through.
    open = true;
    cv.notify_all();
  }
};

class ThumbLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader = ThumbLoader::get();
    // The loader is shared by the whole process, so thumbnails from an earlier test could
    // otherwise answer a request here.
    loader->clear();
    loader->set_decoder(fake.fn());
  }
  void TearDown() override {
    // Opened first, or the loop below would sit out the gate's timeout. The fake is taken out only
    // when nothing is pending, as running loads still use it.
    fake.release();
    while (loader->pending() > 0) QSignalSpy(loader, &ThumbLoader::ready).wait(200);
    loader->set_decoder({});
    loader->clear();
  }
  FakeDecoder fake;
  ThumbLoader* loader = nullptr;
};

}  // namespace

TEST_F(ThumbLoaderTest, SharedInstance) { EXPECT_EQ(ThumbLoader::get(), ThumbLoader::get()); }

TEST_F(ThumbLoaderTest, LoadsOncePerPathAndAnswersFromCache) {
  QSignalSpy ready(loader, &ThumbLoader::ready);
  const QString a = "/photos/a.jpg", b = "/photos/b.jpg";
  EXPECT_TRUE(loader->request(a).isNull());
  EXPECT_TRUE(loader->request(a).isNull());
  EXPECT_TRUE(loader->request(a, 100).isNull());  // smaller: served by the running load
  EXPECT_TRUE(loader->request(b, 260).isNull());
  fake.release();
  while (ready.count() < 2) ASSERT_TRUE(ready.wait(5000));
  // Four requests for two paths make two loads.
  EXPECT_EQ(fake.calls.load(), 2);
  EXPECT_FALSE(fake.on_gui.load());
  QStringList got;
  for (const auto& args : ready) got << args.at(0).toString();
  // Sorted because the two loads may finish in either order.
  got.sort();
  EXPECT_EQ(got, QStringList({a, b}));
  for (const auto& args : ready) {
    const QPixmap pm = args.at(1).value<QPixmap>();
    EXPECT_FALSE(pm.isNull());
    // The request for 100 did not shrink the running load: `a` still arrives at the default size.
    const int want = args.at(0).toString() == a ? ThumbLoader::DEFAULT_SIZE : 260;
    EXPECT_EQ(pm.width(), want);
  }
  // Now cached: answered at once, for the same or a smaller size, nothing loaded.
  EXPECT_FALSE(loader->request(a).isNull());
  EXPECT_FALSE(loader->request(b, 120).isNull());
  EXPECT_FALSE(loader->cache().value(a).isNull());
  EXPECT_TRUE(loader->cache().value("/photos/none.jpg").isNull());
  EXPECT_EQ(loader->pending(), 0);
  EXPECT_EQ(fake.calls.load(), 2);
}

TEST_F(ThumbLoaderTest, LargerSizeAskedDuringALoadFollowsIt) {
  QSignalSpy ready(loader, &ThumbLoader::ready);
  const QString a = "/photos/big.jpg";
  loader->request(a, 100);
  loader->request(a, 360);  // the same path is not loaded twice at once
  // Two requests, yet one pending entry: the larger size waits behind the running load.
  EXPECT_EQ(loader->pending(), 1);
  fake.release();
  while (ready.count() < 2) ASSERT_TRUE(ready.wait(5000));
  // 100 was already being decoded, so 360 comes as a second load and a second ready signal.
  EXPECT_EQ(fake.sizes, QList<int>({100, 360}));
  EXPECT_EQ(ready.at(1).at(1).value<QPixmap>().width(), 360);
  EXPECT_FALSE(loader->request(a, 360).isNull());
}

TEST_F(ThumbLoaderTest, UnreadablePhotoGivesNoReadyAndIsNotRetried) {
  QSignalSpy ready(loader, &ThumbLoader::ready);
  fake.release();
  const QString bad = "/photos/broken.jpg", good = "/photos/good.jpg";
  loader->request(bad);
  // The broken photo sends no signal, so the good one shows that the loader carries on; pending()
  // then tells when both are done.
  loader->request(good);
  while (ready.count() < 1) ASSERT_TRUE(ready.wait(5000));
  while (loader->pending() > 0) ready.wait(50);
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(ready.at(0).at(0).toString(), good);
  const int calls = fake.calls.load();
  // The failure is remembered: the answer is null, nothing is queued and the decoder is not called
  // again.
  EXPECT_TRUE(loader->request(bad).isNull());
  EXPECT_EQ(loader->pending(), 0);
  EXPECT_EQ(fake.calls.load(), calls);
}

TEST_F(ThumbLoaderTest, CacheStaysBoundedDroppingTheOldest) {
  QSignalSpy ready(loader, &ThumbLoader::ready);
  fake.release();
  // A hundred more than the cache holds, at size 4 to keep each image tiny (4 x 2).
  const int n = ThumbLoader::CACHE_MAX + 100;
  for (int i = 0; i < n; ++i) loader->request(QString("/many/%1.jpg").arg(i), 4);
  while (ready.count() < n) ASSERT_TRUE(ready.wait(10000));
  EXPECT_LE(loader->cache().size(), ThumbLoader::CACHE_MAX);
  // Making room must not empty the cache: more than half has to remain.
  EXPECT_GT(loader->cache().size(), ThumbLoader::CACHE_MAX / 2);
  // The last loaded are kept, the first dropped.
  QString last;
  // Age is taken from the order of the ready signals, not of the requests, since loads may finish
  // out of order.
  for (int i = ready.count() - 10; i < ready.count(); ++i) {
    last = ready.at(i).at(0).toString();
    EXPECT_TRUE(loader->cache().contains(last));
  }
  const QString first = ready.at(0).at(0).toString();
  EXPECT_FALSE(loader->cache().contains(first));
}

// Through the real image loader: EXIF orientation, RAW files and alpha.
TEST(ThumbLoaderPhotos, UprightRawAndTransparentThumbnails) {
  fixtures::TempDir dir;
  const QString turned = dir.file("turned.jpg"), raw = dir.file("shot.dng"), png = dir.file("logo.png");
  photokit::write_jpeg(turned, photokit::marked(400, 300));
  photokit::set_exif(turned, 6);  // shown turned a quarter clockwise
  photokit::write_dng(raw, photokit::Dng{});
  cv::Mat bgra(40, 60, CV_8UC4, cv::Scalar(0, 0, 255, 0));
  // Channels are in BGRA order: the left 30 columns become opaque green, the right 30 stay red
  // with alpha 0.
  bgra(cv::Rect(0, 0, 30, 40)).setTo(cv::Scalar(0, 255, 0, 255));
  photokit::write_cv(png, bgra);

  auto* loader = ThumbLoader::get();
  QSignalSpy ready(loader, &ThumbLoader::ready);
  for (const QString& p : {turned, raw, png}) EXPECT_TRUE(loader->request(p, 120).isNull());
  while (ready.count() < 3) ASSERT_TRUE(ready.wait(10000));

  const QPixmap t = loader->cache().value(turned);
  // 400 x 300 turned is 300 x 400, and fitting the longer side to 120 gives 90 x 120.
  EXPECT_EQ(t.size(), QSize(90, 120));  // upright: portrait, longer side 120
  EXPECT_EQ(photokit::marked_corner(t.toImage().convertToFormat(QImage::Format_RGB888)), 1);
  EXPECT_FALSE(loader->cache().value(raw).isNull());
  const QImage logo = loader->cache().value(png).toImage();
  ASSERT_FALSE(logo.isNull());
  EXPECT_TRUE(logo.hasAlphaChannel());
  // Sampled two pixels in from each side, well away from the border between the halves.
  EXPECT_EQ(logo.pixelColor(logo.width() - 2, logo.height() / 2).alpha(), 0);
  EXPECT_EQ(logo.pixelColor(2, logo.height() / 2).alpha(), 255);
}
