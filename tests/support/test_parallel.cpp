// The parallel map: order, stopping, errors, and the edge counts.
#include "support/parallel.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using parallel::Order;

// A latch the jobs of one test wait on.
class Gate {
 public:
  void open() {
    {
      std::lock_guard g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace

TEST(ParallelMap, IndexOrderWhateverFinishesFirst) {
  // Job i may finish only after job i + 1 has, so the jobs finish backwards.
  constexpr int n = 5;
  std::vector<Gate> finished(n);
  std::vector<int> got, values;
  const std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;
  const int taken = parallel::map(
      n, {n},
      [&](int i) {
        if (i + 1 < n) finished[std::size_t(i) + 1].wait();
        finished[std::size_t(i)].open();
        return i * 10;
      },
      [&](int i, int v) {
        got.push_back(i);
        values.push_back(v);
        on_caller = on_caller && std::this_thread::get_id() == caller;
      });
  EXPECT_EQ(taken, n);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(values, (std::vector<int>{0, 10, 20, 30, 40}));
  EXPECT_TRUE(on_caller);
}

TEST(ParallelMap, CompletionOrderTakesEachResultAsItFinishes) {
  // Job i may finish only after the caller has taken job i + 1.
  constexpr int n = 5;
  std::vector<Gate> taken_gate(n);
  std::vector<int> got;
  const int taken = parallel::map(
      n, {n, Order::Completion},
      [&](int i) {
        if (i + 1 < n) taken_gate[std::size_t(i) + 1].wait();
        return i;
      },
      [&](int i, int v) {
        EXPECT_EQ(i, v);
        got.push_back(i);
        taken_gate[std::size_t(i)].open();
      });
  EXPECT_EQ(taken, n);
  EXPECT_EQ(got, (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST(ParallelMap, ZeroJobsMoreWorkersThanJobsAndManyJobs) {
  int calls = 0;
  for (int n : {0, -3})
    EXPECT_EQ(parallel::map(n, {4}, [&](int) { return ++calls; }, [&](int, int) { ++calls; }), 0);
  EXPECT_EQ(calls, 0);

  // Sixteen workers for three jobs: three threads at most, none of them the caller.
  std::mutex m;
  std::set<std::thread::id> threads;
  std::vector<int> got;
  for (int workers : {16, 0, -1}) {
    got.clear();
    EXPECT_EQ(parallel::map(
                  3, {workers},
                  [&](int i) {
                    std::lock_guard g(m);
                    threads.insert(std::this_thread::get_id());
                    return i;
                  },
                  [&](int, int v) { got.push_back(v); }),
              3);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2})) << workers;
  }
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_GE(threads.size(), 1u);

  // Many short jobs on many workers: every result is taken once, in order.
  for (const Order order : {Order::Index, Order::Completion}) {
    std::vector<int> seen(2000, 0);
    int last = -1;
    bool in_order = true;
    EXPECT_EQ(parallel::map(
                  2000, {8, order}, [](int i) { return i; },
                  [&](int i, int v) {
                    ++seen[std::size_t(v)];
                    in_order = in_order && i > last;
                    last = i;
                  }),
              2000);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2000);
    if (order == Order::Index) {
      EXPECT_TRUE(in_order);
    }
  }
}

TEST(ParallelMap, VoidJobsAndMoveOnlyResults) {
  std::atomic<int> ran{0};
  std::vector<int> got;
  EXPECT_EQ(parallel::map(4, {2}, [&](int) { ++ran; }, [&](int i) { got.push_back(i); }), 4);
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));

  int sum = 0;
  parallel::map(
      5, {3}, [](int i) { return std::make_unique<int>(i); },
      [&](int, std::unique_ptr<int> p) { sum += *p; });
  EXPECT_EQ(sum, 10);
}

TEST(ParallelMap, WindowBoundsJobsAheadOfTheTaker) {
  // Fast jobs and a slow taker: without a window the workers run far ahead;
  // with one, started but untaken jobs never exceed it, and a stop still
  // releases workers waiting at its edge.
  for (const Order order : {Order::Index, Order::Completion}) {
    for (const int window : {1, 3}) {
      for (const bool stop_early : {false, true}) {
        std::mutex m;
        int started = 0, taken = 0, most = 0;
        const int got = parallel::map(
            60, {4, order, {}, window},
            [&](int i) {
              std::lock_guard g(m);
              most = std::max(most, ++started - taken);
              return i;
            },
            [&](int, int) {
              std::this_thread::sleep_for(std::chrono::microseconds(200));
              std::lock_guard g(m);
              ++taken;
              return !(stop_early && taken == 5);
            });
        EXPECT_EQ(got, stop_early ? 5 : 60);
        EXPECT_LE(most, window) << window;
        EXPECT_LE(started, got + window);
      }
    }
  }
}

TEST(ParallelMap, NicerWorkersLeaveTheCallerAsItIs) {
#ifdef __linux__
  auto nice_now = [] { return getpriority(PRIO_PROCESS, id_t(gettid())); };
  const int caller = nice_now();
  parallel::Options opts{3};
  opts.nicer = 4;
  std::mutex m;
  std::set<int> seen;
  parallel::map(
      6, opts,
      [&](int) {
        std::lock_guard g(m);
        seen.insert(nice_now());
      },
      [](int) {});
  EXPECT_EQ(seen, std::set<int>{std::min(19, caller + 4)});
  EXPECT_EQ(nice_now(), caller);
#endif
}

TEST(ParallelMap, CancelOrFalseFromTakeStopsUnstartedJobs) {
  // Job 0 answers at once; the others wait until the caller has taken it and
  // stopped the map, so at most the two workers' jobs are running then.
  for (const bool by_cancel : {true, false}) {
    for (const Order order : {Order::Index, Order::Completion}) {
      constexpr int n = 400;
      Gate go;
      std::atomic<int> started{0}, running{0};
      std::atomic<bool> seen{false};
      parallel::Options opts{2, order};
      if (by_cancel) opts.cancelled = [&] {
        if (seen) go.open();
        return seen.load();
      };
      const int taken = parallel::map(
          n, opts,
          [&](int i) {
            ++started;
            ++running;
            if (i != 0) go.wait();
            --running;
            return i;
          },
          [&](int i, int) {
            EXPECT_EQ(i, 0);
            seen = true;
            if (by_cancel) return true;
            go.open();
            return false;
          });
      EXPECT_EQ(taken, 1);
      EXPECT_EQ(running, 0);  // joined before returning
      // A cancel is seen by the workers too, so nothing starts after it.
      if (by_cancel) {
        EXPECT_LE(started, 3);
      }
    }
  }
}

TEST(ParallelMap, FirstErrorIsRethrownAfterTheJoin) {
  // Job 4 fails first; job 2 waits for it, then fails too under index order.
  // Index order reports the lowest failing index after taking the results
  // before it; completion order reports the first failure.
  struct Case {
    Order order;
    bool two_fails;
    const char* what;
  } cases[] = {{Order::Index, true, "job 2"}, {Order::Completion, false, "job 4"}};
  for (const Case& c : cases) {
    constexpr int n = 6;
    Gate four_failed;
    std::atomic<int> running{0};
    std::vector<int> got;
    std::string what;
    try {
      parallel::map(
          n, {n, c.order},
          [&](int i) {
            ++running;
            struct Leave {
              std::atomic<int>& r;
              ~Leave() { --r; }
            } leave{running};
            if (i == 4) {
              four_failed.open();
              throw std::runtime_error("job 4");
            }
            if (i == 2) {
              four_failed.wait();
              if (c.two_fails) throw std::runtime_error("job 2");
            }
            return i;
          },
          [&](int i, int) { got.push_back(i); });
    } catch (const std::runtime_error& e) {
      what = e.what();
      EXPECT_EQ(running, 0);
    }
    EXPECT_EQ(what, c.what);
    if (c.order == Order::Index) {
      EXPECT_EQ(got, (std::vector<int>{0, 1}));
    }
    for (int i : got) EXPECT_NE(i, 4);
  }
}

TEST(ParallelMap, ErrorFromTakeStopsAndJoins) {
  std::atomic<int> running{0};
  Gate taken;
  EXPECT_THROW(parallel::map(
                   300, {3},
                   [&](int i) {
                     ++running;
                     if (i != 0) taken.wait();
                     --running;
                     return i;
                   },
                   [&](int, int) -> bool {
                     taken.open();
                     throw std::logic_error("take failed");
                   }),
               std::logic_error);
  EXPECT_EQ(running, 0);
}
