/*
 * Runs a job on its own std::thread and brings its progress and end back as signals through queued
 * calls, so the owning thread needs a running event loop. Each start() makes a State shared by the
 * Worker and the job thread; its mutex guards the owner pointer and the pending report. The Worker
 * may die first: its destructor clears the owner, sets the cancel flag and leaves a still running
 * thread to Orphans, which joins it later.
 */
#include "common/worker.h"

#include "common/guard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ui::common {

namespace {

// Threads of workers destroyed while their job still ran. They are cancelled
// and joined when the application object is destroyed (or at exit).
class Orphans {
 public:
  static Orphans& get() {
    static Orphans o;
    return o;
  }
  void add(std::thread t) {
    std::lock_guard lock(m_);
    if (!hooked_ && QCoreApplication::instance()) {
      hooked_ = true;
      qAddPostRoutine(&Orphans::join_all_routine);
    }
    threads_.push_back(std::move(t));
  }
  // The threads are taken out under the lock but joined outside it, so add() is not held up by a
  // slow job. Clearing hooked_ lets a later application object register the routine again.
  void join_all() {
    std::vector<std::thread> ts;
    {
      std::lock_guard lock(m_);
      ts.swap(threads_);
      hooked_ = false;
    }
    for (auto& t : ts)
      if (t.joinable()) t.join();
  }
  ~Orphans() { join_all(); }

 private:
  static void join_all_routine() { get().join_all(); }
  std::mutex m_;
  std::vector<std::thread> threads_;
  bool hooked_ = false;
};

}  // namespace

struct Worker::State {
  std::mutex m;
  Worker* owner = nullptr;  // cleared by the worker's destructor
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  // Latest progress report not yet delivered, and whether a delivery is queued
  // or the rate timer is running.
  int pa = 0, pb = 0;
  bool have_new = false;
  bool posted = false;
};

Worker::Worker(Job job, int, QObject* parent) : QObject(parent), job_(std::make_shared<const Job>(std::move(job))) {}

Worker::~Worker() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->m);
    // Under the lock the job thread has either queued its call already, which Qt drops with the
    // receiver, or will find no owner and queue nothing.
    state_->owner = nullptr;
  }
  state_->cancel = true;
  if (thread_.joinable()) {
    if (state_->finished)
      thread_.join();
    else
      Orphans::get().add(std::move(thread_));
  }
}

bool Worker::_cancel() const { return state_ && state_->cancel.load(); }

void Worker::cancel() {
  if (state_) state_->cancel = true;
}

void Worker::start() {
  if (running_) return;
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  result_.reset();
  if (!rate_timer_) {
    rate_timer_ = new QTimer(this);
    rate_timer_->setSingleShot(true);
    rate_timer_->setInterval(PROGRESS_INTERVAL_MS);
    connect(rate_timer_, &QTimer::timeout, this, &Worker::rate_tick);
  }
  // A new State per run: an earlier run's cancel flag cannot stop this one.
  auto st = std::make_shared<State>();
  st->owner = this;
  state_ = st;
  auto job = job_;
  thread_ = std::thread([st, job]() {
    ProgressFn progress = [st](int a, int b) {
      std::lock_guard lock(st->m);
      st->pa = a;
      st->pb = b;
      st->have_new = true;
      // While a delivery is pending only the numbers are replaced: reports 1, 2 and 3 made before
      // the first delivery arrive as a single 3.
      if (st->posted || !st->owner) return;
      st->posted = true;
      Worker* w = st->owner;
      QMetaObject::invokeMethod(w, [w]() { w->deliver_progress(); }, Qt::QueuedConnection);
    };
    CancelledFn cancelled = [st]() { return st->cancel.load(); };
    bool ok = true;
    std::any result;
    QString error;
    try {
      if (*job) result = (*job)(progress, cancelled);
    } catch (...) {
      ok = false;
      error = current_error_text();
    }
    {
      std::lock_guard lock(st->m);
      if (Worker* w = st->owner) {
        QMetaObject::invokeMethod(
            w, [w, st, ok, result = std::move(result), error]() mutable {
              if (w->state_ == st) w->deliver_end(ok, std::move(result), error);
            },
            Qt::QueuedConnection);
      }
    }
    st->finished = true;
  });
}

void Worker::deliver_progress() {
  int a = 0, b = 0;
  {
    std::lock_guard lock(state_->m);
    // With nothing new since the last delivery the timer is not restarted, and the next report
    // queues its own call.
    if (!state_->have_new) {
      state_->posted = false;
      return;
    }
    a = state_->pa;
    b = state_->pb;
    state_->have_new = false;
  }
  rate_timer_->start();
  emit progress(a, b);
}

void Worker::rate_tick() {
  if (!state_ || !running_) return;
  deliver_progress();
}

void Worker::deliver_end(bool ok, std::any result, QString error) {
  rate_timer_->stop();
  bool have = false;
  int a = 0, b = 0;
  {
    std::lock_guard lock(state_->m);
    have = state_->have_new;
    a = state_->pa;
    b = state_->pb;
    state_->have_new = false;
    state_->posted = false;
  }
  if (thread_.joinable()) thread_.join();
  // A handler may delete the worker, so self is checked after an emit before a member is touched.
  QPointer<Worker> self(this);
  if (have) emit progress(a, b);
  if (!self) return;
  running_ = false;
  emit ending();
  if (!self) return;
  if (ok) {
    result_ = result;
    emit done(result);
  } else {
    emit failed(error);
  }
}

bool Worker::wait(int timeout_ms) {
  if (!running_) return true;
  QEventLoop loop;
  QPointer<Worker> self(this);
  auto stop = [&loop]() { loop.quit(); };
  connect(this, &Worker::done, &loop, stop);
  connect(this, &Worker::failed, &loop, stop);
  connect(this, &QObject::destroyed, &loop, stop);
  QTimer timer;
  if (timeout_ms >= 0) {
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, stop);
    timer.start(timeout_ms);
  }
  loop.exec();
  // A worker deleted while waiting counts as ended; self is tested first because running_ is gone
  // with it.
  return !self || !running_;
}

}  // namespace ui::common
