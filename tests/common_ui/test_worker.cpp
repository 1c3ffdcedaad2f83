// The Worker protocol: progress, done (also after cancel), failed, deletion
// while running.
#include "common/worker.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ui::common;

namespace {

// A flag a job can wait for without sleeping.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Nothing here sets it back, so a gate marks one event, and a wait that comes after the release
  // returns at once.
  bool open = false;
  void release() {
    // The flag changes under the mutex, so a waiter can't read it as false and then miss the
    // notify before it sleeps.
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  // Returns the flag: true once released, false when `ms` ran out first. The predicate also
  // absorbs spurious wakeups.
  bool wait_for(int ms) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return open; });
  }
};

}  // namespace

// The lambdas are connected without a context object, so they run on whichever thread emits.
// Comparing with `gui` therefore checks where the worker emits, and shows that the plain locals
// are touched by one thread.
TEST(Worker, DeliversCoalescedProgressThenResultOnGuiThread) {
  constexpr int N = 100000;
  Worker w([](const ProgressFn& progress, const CancelledFn&) {
    for (int i = 1; i <= N; ++i) progress(i, N);
    return 42;
  });
  std::vector<std::pair<int, int>> seen;
  bool done_seen = false;
  bool progress_after_done = false;
  QThread* gui = QThread::currentThread();
  bool wrong_thread = false;
  QObject::connect(&w, &Worker::progress, [&](int a, int b) {
    if (done_seen) progress_after_done = true;
    if (QThread::currentThread() != gui) wrong_thread = true;
    seen.emplace_back(a, b);
  });
  int result = 0;
  QObject::connect(&w, &Worker::done, [&](const std::any& r) {
    if (QThread::currentThread() != gui) wrong_thread = true;
    done_seen = true;
    result = std::any_cast<int>(r);
    // A done handler must already see the run as ended, not only the code after wait().
    EXPECT_FALSE(w.isRunning());
  });
  QSignalSpy failed(&w, &Worker::failed);
  w.start();
  EXPECT_TRUE(w.isRunning());
  // The checks below process no events themselves, so wait() has to deliver the pending signals,
  // done included, before it returns true.
  ASSERT_TRUE(w.wait(10000));
  EXPECT_TRUE(done_seen);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(std::any_cast<int>(w.result()), 42);
  EXPECT_EQ(failed.count(), 0);
  EXPECT_FALSE(wrong_thread);
  EXPECT_FALSE(progress_after_done);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(N, N));  // the last report is never lost
  EXPECT_LT(seen.size(), size_t(1000));          // not one signal per call
  // Strictly rising: a value is neither repeated nor followed by an older one.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].first, seen[i].first);
}

TEST(Worker, ProgressFromThreadsInsideTheJob) {
  constexpr int PER = 20000, THREADS = 4;
  Worker w([](const ProgressFn& progress, const CancelledFn& cancelled) {
    std::atomic<int> count{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t)
      pool.emplace_back([&] {
        for (int i = 0; i < PER && !cancelled(); ++i) progress(++count, PER * THREADS);
      });
    for (auto& t : pool) t.join();
    // Reports from the pool can come out of order: one thread may count 79999, be held up, and
    // report after another has sent 80000. This call, made after the joins, fixes the last value
    // at 4 * 20000 = 80000.
    progress(count, PER * THREADS);
    return count.load();
  });
  std::pair<int, int> last{-1, -1};
  QObject::connect(&w, &Worker::progress, [&](int a, int b) { last = {a, b}; });
  w.start();
  ASSERT_TRUE(w.wait(10000));
  EXPECT_EQ(std::any_cast<int>(w.result()), PER * THREADS);
  EXPECT_EQ(last, std::make_pair(PER * THREADS, PER * THREADS));
}

TEST(Worker, CancelEndsTheJobWhichStillReportsDone) {
  Gate started;
  Worker w([&](const ProgressFn& progress, const CancelledFn& cancelled) {
    int i = 0;
    progress(0, 10);
    // Released from inside the job, so the test cancels a job known to be running, not one still
    // waiting to start.
    started.release();
    while (!cancelled()) std::this_thread::yield();
    // Reached only after the loop has seen the cancel, so the 1 in the result shows that the job
    // ended by returning and that its value was kept.
    ++i;
    return QString("dừng ở %1").arg(i);
  });
  QSignalSpy done(&w, &Worker::done);
  QSignalSpy failed(&w, &Worker::failed);
  w.start();
  ASSERT_TRUE(started.wait_for(5000));
  EXPECT_FALSE(w._cancel());
  w.cancel();
  EXPECT_TRUE(w._cancel());
  ASSERT_TRUE(w.wait(5000));
  ASSERT_EQ(done.count(), 1);
  EXPECT_EQ(failed.count(), 0);
  // The spy holds the argument as a QVariant around a std::any, hence the two steps to the
  // QString.
  EXPECT_EQ(std::any_cast<QString>(done.at(0).at(0).value<std::any>()), QString("dừng ở 1"));
  EXPECT_TRUE(w._cancel());  // done handlers read the flag afterwards
}

TEST(Worker, ExceptionsArriveAsFailedWithTheirText) {
  struct Case {
    std::function<void()> thrower;
    QString text;
  };
  const std::vector<Case> cases = {
      {[] { throw UserError(std::string("Không mở được ảnh “cô dâu.jpg”.")); }, QString("Không mở được ảnh “cô dâu.jpg”.")},
      // A library's English text never reaches the user.
      {[] { throw std::runtime_error("disk full"); }, reasons::internal()},
      {[] { throw 7; }, QString("Đã xảy ra lỗi không xác định.")},
  };
  for (const auto& c : cases) {
    // Capturing `c` by reference relies on the wait below ending the job within this pass of the
    // loop.
    Worker w([&c](const ProgressFn&, const CancelledFn&) { c.thrower(); });
    QSignalSpy done(&w, &Worker::done);
    QSignalSpy failed(&w, &Worker::failed);
    w.start();
    ASSERT_TRUE(w.wait(5000));
    EXPECT_EQ(done.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), c.text);
    EXPECT_FALSE(w.isRunning());
  }
}

TEST(Worker, VoidAndAnyJobsAndRestart) {
  int runs = 0;
  Worker w([&runs](const ProgressFn&, const CancelledFn&) { ++runs; });
  QSignalSpy done(&w, &Worker::done);
  w.start();
  w.start();  // ignored while running
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(runs, 1);
  // A void job still sends done, with an empty std::any.
  EXPECT_FALSE(done.at(0).at(0).value<std::any>().has_value());
  w.start();  // a worker may run again once it ended
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(done.count(), 2);

  // A std::any returned by the job is passed on without a second wrapping, so the cast below finds
  // the string directly. std::string is spelled out because a bare literal would be stored as
  // const char* and fail that cast.
  Job job = [](const ProgressFn&, const CancelledFn&) -> std::any { return std::string("x"); };
  Worker w2(job);
  w2.start();
  ASSERT_TRUE(w2.wait(5000));
  EXPECT_EQ(std::any_cast<std::string>(w2.result()), "x");
}

TEST(Worker, DestroyedWhileRunningCancelsAndDoesNotCrash) {
  // `started` makes sure the job is running when the worker is deleted; `leave` then holds the job
  // past the deletion until the test has noted the delivery count.
  Gate started, leave;
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> ended{false};
  int delivered = 0;
  {
    auto* w = new Worker([&](const ProgressFn& progress, const CancelledFn& cancelled) {
      started.release();
      // Keep running (and reporting) past the deletion of the worker.
      while (!cancelled()) progress(1, 2);
      saw_cancel = true;
      leave.wait_for(5000);
      progress(2, 2);
      // The job's last use of the test's locals. The test spins on this flag, so they stay alive
      // as long as the job needs them.
      ended = true;
      return 1;
    });
    QObject::connect(w, &Worker::progress, [&](int, int) { ++delivered; });
    QObject::connect(w, &Worker::done, [&](const std::any&) { ++delivered; });
    w->start();
    ASSERT_TRUE(started.wait_for(5000));
    delete w;  // must neither block on the job nor crash
  }
  const int before = delivered;
  leave.release();
  while (!ended) std::this_thread::yield();
  // Flushes whatever the job's late report may have queued, so that a wrong delivery would show in
  // the count.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(delivered, before);  // nothing reaches a destroyed worker
}

TEST(Worker, DeletedFromItsOwnDoneHandler) {
  auto* w = new Worker([](const ProgressFn& p, const CancelledFn&) {
    p(1, 1);
    return 5;
  });
  bool got = false;
  QObject::connect(w, &Worker::done, [&](const std::any& r) {
    // The result is read before the delete, so nothing depends on `r` outliving the worker.
    got = std::any_cast<int>(r) == 5;
    delete w;
  });
  QSignalSpy destroyed(w, &QObject::destroyed);
  w->start();
  ASSERT_TRUE(destroyed.wait(5000));
  EXPECT_TRUE(got);
}
