#include "support/parallel.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace parallel::detail {
namespace {

// How often a waiting caller asks `cancelled`.
constexpr std::chrono::milliseconds POLL{50};

enum class State : char { Pending, Done, Failed };

// The nice value of the calling thread (Linux keeps one per thread), and
// setting it; elsewhere 0 and nothing.
int thread_nice() {
#ifdef __linux__
  errno = 0;
  const int v = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
  return errno == 0 ? v : 0;
#else
  return 0;
#endif
}

void set_thread_nice(int v) {
#ifdef __linux__
  ::setpriority(PRIO_PROCESS, id_t(::gettid()), v);
#else
  (void)v;
#endif
}

struct Shared {
  std::mutex m;
  std::condition_variable cv;
  std::vector<State> state;
  std::deque<int> finished;   // done jobs in completion order
  int next = 0;               // next job to start
  int taken = 0;              // results handed over
  bool stop = false;          // no further job starts
  std::exception_ptr error;   // the first failure in the map's order
  int error_at = -1;
};

}  // namespace

int run(int n, const Options& opts, const std::function<void(int)>& job, const std::function<bool(int)>& deliver) {
  Shared sh;
  sh.state.assign(std::size_t(n), State::Pending);
  const bool by_index = opts.order == Order::Index;

  auto cancelled = [&] { return opts.cancelled && opts.cancelled(); };
  const int nice_of_caller = opts.nicer > 0 ? thread_nice() : 0;
  auto work = [&] {
    if (opts.nicer > 0) set_thread_nice(std::min(19, nice_of_caller + opts.nicer));
    for (;;) {
      int i;
      const bool stopped = cancelled();
      {
        std::unique_lock g(sh.m);
        if (stopped) sh.stop = true;
        if (sh.stop || sh.next >= n) return;
        if (opts.window > 0 && sh.next - sh.taken >= opts.window) {
          sh.cv.wait(g, [&] { return sh.stop || sh.next - sh.taken < opts.window; });
          continue;  // `cancelled` is asked again before the job starts
        }
        i = sh.next++;
      }
      std::exception_ptr failed;
      try {
        job(i);
      } catch (...) {
        failed = std::current_exception();
      }
      {
        std::lock_guard g(sh.m);
        if (failed) {
          sh.state[std::size_t(i)] = State::Failed;
          if (!sh.error || (by_index && i < sh.error_at)) {
            sh.error = failed;
            sh.error_at = i;
          }
          sh.stop = true;
        } else {
          sh.state[std::size_t(i)] = State::Done;
          sh.finished.push_back(i);
        }
      }
      sh.cv.notify_all();
    }
  };

  std::vector<std::jthread> threads;
  // Joins on every way out, deliver's exceptions included.
  struct Join {
    Shared& sh;
    std::vector<std::jthread>& threads;
    ~Join() {
      {
        std::lock_guard g(sh.m);
        sh.stop = true;
      }
      sh.cv.notify_all();
      threads.clear();
    }
  } join{sh, threads};
  const int count = std::clamp(opts.workers, 1, n);
  threads.reserve(std::size_t(count));
  for (int t = 0; t < count; ++t) threads.emplace_back(work);

  int taken = 0;
  int at = 0;  // Order::Index: the next index to hand over
  while (taken < n) {
    int i = -1;
    {
      std::unique_lock g(sh.m);
      // Order::Index waits for its next job, which has always been started:
      // jobs start in index order and a failure stops only later ones.
      auto ready = [&] {
        return by_index ? sh.state[std::size_t(at)] != State::Pending : !sh.finished.empty() || sh.error;
      };
      bool stopped = false;
      while (!ready()) {
        if (!opts.cancelled) {
          sh.cv.wait(g);
          continue;
        }
        if (sh.cv.wait_for(g, POLL, ready)) break;
        g.unlock();
        stopped = cancelled();
        g.lock();
        if (stopped) break;
      }
      if (stopped) break;
      if (by_index) {
        if (sh.state[std::size_t(at)] == State::Failed) break;
        i = at++;
      } else {
        if (sh.error) break;
        i = sh.finished.front();
        sh.finished.pop_front();
      }
    }
    if (cancelled()) break;
    ++taken;
    const bool go_on = deliver(i);
    if (opts.window > 0) {
      {
        std::lock_guard g(sh.m);
        sh.taken = taken;
      }
      sh.cv.notify_all();
    }
    if (!go_on) break;
  }
  {
    std::lock_guard g(sh.m);
    sh.stop = true;
  }
  sh.cv.notify_all();
  threads.clear();
  if (sh.error) std::rethrow_exception(sh.error);
  return taken;
}

}  // namespace parallel::detail

namespace parallel {

void limit_malloc_arenas() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 8);
#endif
}

}  // namespace parallel
