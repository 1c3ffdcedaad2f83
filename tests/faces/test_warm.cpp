// Face warm-up: de-duplication, progress, cancelling and the final write.
#include "facekit.h"

#include <QFile>

#include <condition_variable>
#include <thread>

using facekit::FaceTest;
using facekit::Photo;

namespace {

class Warm : public FaceTest {
 protected:
  QStringList shots(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << photo(QString("w%1.jpg").arg(i), {});
    return out;
  }
};

}  // namespace

TEST_F(Warm, LooksUpEachPhotoOnceAndReportsInOrder) {
  const QStringList ab = shots(2);
  std::vector<std::pair<int, int>> reports;
  const std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;
  const int done = faces::warm({ab[0], ab[1], ab[0], ""}, [&](int a, int b) {
    reports.emplace_back(a, b);
    on_caller = on_caller && std::this_thread::get_id() == caller;
  });
  EXPECT_EQ(done, 2);
  EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_TRUE(on_caller);
  std::sort(detected.begin(), detected.end());
  EXPECT_EQ(detected, (std::vector<QString>{ab[0], ab[1]}));
  // The warm-up writes the cache at its end, below the 25-answer mark.
  EXPECT_EQ(faces::seams::pending(), 0);
}

TEST_F(Warm, EmptyListStillFlushes) {
  faces::faces(photo("pending.jpg", {}));
  bool called = false;
  EXPECT_EQ(faces::warm({}, [&](int, int) { called = true; }), 0);
  EXPECT_FALSE(called);
  EXPECT_TRUE(QFile::exists(cache_path()));
}

TEST_F(Warm, OneWorkerGoesInListOrder) {
  const QStringList list = shots(6);
  QStringList reversed(list.rbegin(), list.rend());
  EXPECT_EQ(faces::warm(reversed, {}, {}, 1), 6);
  EXPECT_EQ(detected, std::vector<QString>(reversed.begin(), reversed.end()));
  EXPECT_EQ(faces::warm(reversed, {}, {}, 0), 6);  // at least one thread; all hits now
  EXPECT_EQ(detected.size(), 6u);
}

TEST_F(Warm, SecondWarmUpDetectsNothing) {
  const QStringList list = shots(30);
  EXPECT_EQ(faces::warm(list), 30);
  EXPECT_EQ(detected.size(), 30u);
  EXPECT_EQ(faces::warm(list + list), 30);
  EXPECT_EQ(detected.size(), 30u);
}

TEST_F(Warm, CancelStopsCollectingAndLetsRunningLookupsFinish) {
  const QStringList list = shots(60);
  // The first photo answers at once; the others wait until the caller has
  // seen the first report, so two lookups are running when it cancels.
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool open = false;
  int entered = 0;
  on_detect = [&](const QString& path) {
    std::unique_lock<std::mutex> lk(gate_mu);
    ++entered;
    gate_cv.notify_all();
    if (path != list[0]) gate_cv.wait(lk, [&] { return open; });
  };
  int reports = 0;
  const int done = faces::warm(
      list, [&](int, int) { ++reports; },
      [&] {
        std::unique_lock<std::mutex> lk(gate_mu);
        gate_cv.wait(lk, [&] { return entered >= 3; });  // first photo and two more running
        open = true;
        gate_cv.notify_all();
        return true;
      },
      2);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(reports, 1);
  // The lookups that were running are in the cache; most photos were never looked up.
  EXPECT_GE(faces::seams::cache_size(), 3u);
  EXPECT_LT(detected.size(), 60u);
  EXPECT_EQ(faces::seams::pending(), 0);  // flushed after the stop
  const std::string text = fixtures::read_all(cache_path());
  for (int i = 0; i < 3; ++i) EXPECT_NE(text.find(detected[static_cast<size_t>(i)].toStdString()), std::string::npos);
}

TEST_F(Warm, ErrorOfTheCallerEndsAfterJoiningWithoutFlush) {
  const QStringList list = shots(5);
  EXPECT_THROW(faces::warm(list, [](int, int) { throw std::runtime_error("report failed"); }, {}, 3),
               std::runtime_error);
  EXPECT_GT(faces::seams::pending(), 0);
  EXPECT_FALSE(QFile::exists(cache_path()));
}
