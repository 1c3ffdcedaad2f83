#pragma once
// The one worker pool of the code base: an ordered parallel map.
//
//   parallel::map(n, {4}, [&](int i) { return decode(list[i]); },
//                 [&](int i, QImage im) { show(i, im); });
//
// job(i) runs for every i in [0, n) on min(workers, n) threads of its own (at
// least one); take(i, result) runs on the calling thread, in index order
// (Order::Index: each result as soon as it and all before it are ready) or
// in the order the jobs finish (Order::Completion). A result is released once
// taken, so an ordered consumer holds only what is done ahead of it. With a
// `window`, a job starts only while fewer than `window` started jobs are
// still untaken: at most that many results are being made or waiting.
//
// Stopping: when take returns false or throws, or `cancelled` says so, no
// further job starts; jobs already running finish and their results are
// dropped. `cancelled` is asked by the workers before each job and by the
// calling thread before each take and while it waits, so it must be safe to
// call from any thread.
//
// Errors: the first failing job (the lowest index for Order::Index, the first
// to fail for Order::Completion) stops further jobs from starting; with
// Order::Index the results before it are still taken. Its exception is
// rethrown once every thread has been joined, also after a stop; an exception
// from take is passed on the same way. map never returns or throws before its
// threads are joined.
//
// Returns the number of results taken.
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace parallel {

enum class Order { Index, Completion };

struct Options {
  int workers = 1;
  Order order = Order::Index;
  std::function<bool()> cancelled;  // empty: never cancelled
  int window = 0;                   // jobs started and not yet taken, at most; 0: no bound
  int nicer = 0;                    // the workers' nice value above the caller's (Linux), for
                                    // work made ahead for something that needs the cores more

  Options(int workers, Order order = Order::Index, std::function<bool()> cancelled = {}, int window = 0)
      : workers(workers), order(order), cancelled(std::move(cancelled)), window(window) {}
};

namespace detail {

// The pool itself: run(i) stores job i's result in its slot; deliver(i)
// hands a stored result over and says whether to go on.
int run(int n, const Options& opts, const std::function<void(int)>& run,
        const std::function<bool(int)>& deliver);

}  // namespace detail

template <class Job, class Take>
int map(int n, const Options& opts, Job&& job, Take&& take) {
  using R = std::invoke_result_t<Job&, int>;
  constexpr bool is_void = std::is_void_v<R>;
  using Slot = std::conditional_t<is_void, std::monostate, R>;
  if (n <= 0) return 0;
  std::vector<std::optional<Slot>> held(static_cast<std::size_t>(n));
  return detail::run(
      n, opts,
      [&](int i) {
        if constexpr (is_void) {
          job(i);
          held[std::size_t(i)].emplace();
        } else {
          held[std::size_t(i)].emplace(job(i));
        }
      },
      [&](int i) -> bool {
        std::optional<Slot>& s = held[std::size_t(i)];
        if constexpr (is_void) {
          s.reset();
          using T = std::invoke_result_t<Take&, int>;
          if constexpr (std::is_same_v<T, bool>) return take(i);
          else return take(i), true;
        } else {
          Slot value = std::move(*s);
          s.reset();
          using T = std::invoke_result_t<Take&, int, Slot&&>;
          if constexpr (std::is_same_v<T, bool>) return take(i, std::move(value));
          else return take(i, std::move(value)), true;
        }
      });
}

// Keeps glibc to eight malloc arenas. The workers hand images of tens of MB
// around; with an arena per thread the freed blocks stay resident (some
// hundreds of MB after an album export), and fewer arenas slow the many small
// allocations of photo analysis. Call first thing in main, before any thread
// starts.
void limit_malloc_arenas();

}  // namespace parallel
