#pragma once
// Runs one slow job on a background thread and reports back on the GUI thread.
//
// The job is a callable taking a progress callback (a of b) and a cancellation
// query; whatever it returns arrives as `done` (also after a cancel), an
// exception it throws arrives as `failed` with the exception's text. Progress
// reports are coalesced: at most one is queued at a time and they are sent at
// most every PROGRESS_INTERVAL_MS, the last one before the end always arrives
// before `done`. `ending` comes between that last report and `done` or
// `failed`, so whatever shows the run (a progress row) has ended before a
// done or failed handler opens a box. Signals are emitted on the thread that
// owns the worker.
// `progress` and `cancelled` may be called from any thread the job starts
// (a pool inside the job), also after the worker was destroyed.
//
//   auto* w = new Worker([paths](const ProgressFn& progress, const CancelledFn& cancelled) {
//     for (int i = 0; i < paths.size() && !cancelled(); ++i) { ...; progress(i + 1, paths.size()); }
//     return count;                               // any copyable type, or nothing
//   }, this);
//   connect(w, &Worker::done, this, [w](const std::any& r) { int n = std::any_cast<int>(r); });
//   w->start();
//
// Destroying a worker whose job still runs cancels the job and lets it finish
// on its own; nothing is delivered any more. Such jobs are joined when the
// application object goes away.
#include <QObject>
#include <QString>

class QTimer;

#include <any>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace ui::common {

using ProgressFn = std::function<void(int, int)>;
using CancelledFn = std::function<bool()>;
using Job = std::function<std::any(const ProgressFn&, const CancelledFn&)>;

inline constexpr int PROGRESS_INTERVAL_MS = 40;

class Worker : public QObject {
  Q_OBJECT
 public:
  // `job` returns std::any, another copyable value (wrapped into std::any) or void.
  template <class F>
    requires std::is_invocable_v<F&, const ProgressFn&, const CancelledFn&>
  explicit Worker(F&& job, QObject* parent = nullptr) : Worker(wrap(std::forward<F>(job)), 0, parent) {}
  ~Worker() override;

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the job; does nothing while it runs. A worker may run again after it ended.
  void start();
  // Asks the job to stop: `cancelled` inside the job and `_cancel()` here read true.
  void cancel();
  // True from `start` until `done` or `failed` has been emitted.
  bool isRunning() const { return running_; }
  // The cancel flag of the latest run; done handlers read it to tell a
  // cancelled run from a finished one.
  bool _cancel() const;
  // The result of the latest run that ended with `done`.
  const std::any& result() const { return result_; }

  // Blocks until the running job has ended and its signals were emitted
  // (processing events meanwhile). For tests and shutdown paths; returns false on timeout.
  bool wait(int timeout_ms = -1);

 signals:
  void progress(int a, int b);
  void ending();
  void done(const std::any& result);
  void failed(const QString& text);

 private:
  struct State;

  Worker(Job job, int, QObject* parent);

  template <class F>
  static Job wrap(F&& f) {
    using R = std::invoke_result_t<F&, const ProgressFn&, const CancelledFn&>;
    if constexpr (std::is_same_v<std::decay_t<F>, Job>) {
      return Job(std::forward<F>(f));
    } else if constexpr (std::is_void_v<R>) {
      return [fn = std::forward<F>(f)](const ProgressFn& p, const CancelledFn& c) mutable -> std::any {
        fn(p, c);
        return {};
      };
    } else if constexpr (std::is_same_v<std::decay_t<R>, std::any>) {
      return [fn = std::forward<F>(f)](const ProgressFn& p, const CancelledFn& c) mutable -> std::any {
        return fn(p, c);
      };
    } else {
      return [fn = std::forward<F>(f)](const ProgressFn& p, const CancelledFn& c) mutable -> std::any {
        return std::any(fn(p, c));
      };
    }
  }

  void deliver_progress();
  void rate_tick();
  void deliver_end(bool ok, std::any result, QString error);

  std::shared_ptr<const Job> job_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  QTimer* rate_timer_ = nullptr;
  std::any result_;
  bool running_ = false;
};

}  // namespace ui::common
