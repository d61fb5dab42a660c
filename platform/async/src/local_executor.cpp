#include "async/local_executor.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "base/fatal.h"

namespace async {

// What wakers reach: the run queue and the parking spot of the executor's thread. Wakers
// hold it weakly, so a wake after the executor is gone does nothing.
struct LocalExecutor::Shared {
  std::mutex mutex;
  std::condition_variable parked;
  std::deque<std::shared_ptr<Task>> ready;
  bool main_woken = false;
  bool closed = false;
};

struct LocalExecutor::Task {
  Future<base::Unit> future;
  Waker waker;
  // Set while the task sits in the run queue, so repeated wakes queue it once.
  std::atomic<bool> queued{false};
  bool done = false;
};

namespace {

// The waker of a task refers to it weakly: the task's future often stores its own waker
// (in a channel it awaits), and a strong reference would keep the task alive forever.
class TaskWaker final : public WakeTarget {
 public:
  TaskWaker(std::weak_ptr<LocalExecutor::Shared> shared, std::weak_ptr<LocalExecutor::Task> task)
      : shared_(std::move(shared)), task_(std::move(task)) {}

  void wake() override {
    auto task = task_.lock();
    if (!task || task->queued.exchange(true)) return;
    auto shared = shared_.lock();
    if (!shared) return;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closed) return;
      shared->ready.push_back(std::move(task));
    }
    shared->parked.notify_one();
  }

 private:
  std::weak_ptr<LocalExecutor::Shared> shared_;
  std::weak_ptr<LocalExecutor::Task> task_;
};

class MainWaker final : public WakeTarget {
 public:
  explicit MainWaker(std::weak_ptr<LocalExecutor::Shared> shared) : shared_(std::move(shared)) {}

  void wake() override {
    auto shared = shared_.lock();
    if (!shared) return;
    {
      std::lock_guard lock(shared->mutex);
      shared->main_woken = true;
    }
    shared->parked.notify_one();
  }

 private:
  std::weak_ptr<LocalExecutor::Shared> shared_;
};

thread_local bool t_inside_executor = false;

class EnterGuard {
 public:
  EnterGuard() {
    BASE_ASSERT(!t_inside_executor,
                "LocalExecutor entered from inside another executor on the same thread");
    t_inside_executor = true;
  }
  ~EnterGuard() { t_inside_executor = false; }
  EnterGuard(const EnterGuard&) = delete;
  EnterGuard& operator=(const EnterGuard&) = delete;
};

}  // namespace

LocalExecutor::LocalExecutor() : shared_(std::make_shared<Shared>()) {}

LocalExecutor::~LocalExecutor() {
  // Dropping a future may wake other tasks (a dropped sender wakes its receiver), which
  // queues them again; close the queue first and drop everything outside the lock.
  std::deque<std::shared_ptr<Task>> ready;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    ready.swap(shared_->ready);
  }
  auto tasks = std::move(tasks_);
  tasks.clear();
  ready.clear();
}

void LocalExecutor::spawn(Future<base::Unit> future) {
  auto task = std::make_shared<Task>();
  task->future = std::move(future);
  task->waker = Waker(std::make_shared<TaskWaker>(shared_, task));
  tasks_.emplace(task.get(), task);
  task->waker.wake();
}

void LocalExecutor::drain_ready() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->ready.empty()) return;
      task = std::move(shared_->ready.front());
      shared_->ready.pop_front();
    }
    // Cleared before the poll so that a wake during the poll queues the task again.
    task->queued.store(false);
    if (task->done) continue;
    Context cx(task->waker);
    if (task->future.poll(cx).is_ready()) {
      task->done = true;
      tasks_.erase(task.get());
    }
  }
}

size_t LocalExecutor::run_until_stalled() {
  EnterGuard guard;
  drain_ready();
  return tasks_.size();
}

void LocalExecutor::run_blocking(void* main, bool (*poll_main)(void*, Context&)) {
  EnterGuard guard;
  Waker main_waker(std::make_shared<MainWaker>(shared_));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->main_woken = true;
  }
  for (;;) {
    bool poll_now;
    {
      std::lock_guard lock(shared_->mutex);
      poll_now = std::exchange(shared_->main_woken, false);
    }
    if (poll_now) {
      Context cx(main_waker);
      if (poll_main(main, cx)) return;
    }
    drain_ready();
    std::unique_lock lock(shared_->mutex);
    shared_->parked.wait(lock, [&] { return shared_->main_woken || !shared_->ready.empty(); });
  }
}

}  // namespace async
