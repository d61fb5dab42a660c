#include "run_loop/task.h"

#include <utility>

#include "run_loop/failure.h"

namespace run_loop {
namespace {

constexpr std::string_view kTarget = "quorvane_run_loop::task";

// A task's waker holds the task: waking posts one poll, it never polls inline.
class TaskWaker final : public async::WakeTarget {
 public:
  explicit TaskWaker(std::shared_ptr<Task> task) : task_(std::move(task)) {}
  void wake() override { task_->schedule(); }

 private:
  std::shared_ptr<Task> task_;
};

}  // namespace

Task::Task(RunLoopSender sender, async::Future<base::Unit> future)
    : sender_(std::move(sender)), future_(std::move(future)) {}

void Task::schedule() {
  // A refused post releases the callback and, with it, this reference.
  sender_.post([task = shared_from_this()] { task->run(); });
}

void Task::run() {
  if (state_.load() == TaskState::Pending && !aborted_.load()) {
    if (future_.valid()) {
      async::Waker waker(std::make_shared<TaskWaker>(shared_from_this()));
      async::Context cx(waker);
      bool ready = false;
      polling_ = true;
      const bool returned = run_isolated(kTarget, "RunLoop task", [&] {
        ready = future_.poll(cx).is_ready();
      });
      polling_ = false;
      if (aborted_.load()) {
        // Aborted from inside its own poll (the poll shut the run loop down).
        future_ = async::Future<base::Unit>();
      } else if (!returned) {
        // A future that failed is in no state to be polled again.
        future_ = async::Future<base::Unit>();
        state_.store(TaskState::Cancelled);
      } else if (ready) {
        state_.store(TaskState::Completed);
      }
    } else {
      state_.store(TaskState::Cancelled);
    }
  }
  if (state_.load() != TaskState::Pending || aborted_.load()) wake_joiner();
}

void Task::abort() {
  aborted_.store(true);
  // A future cannot be released while its own poll runs; run() releases it afterwards.
  if (!polling_) {
    async::Future<base::Unit> released = std::move(future_);
    future_ = async::Future<base::Unit>();
    // `released` goes here, on the run-loop thread, running the future's clean-up.
  }
  wake_joiner();
}

void Task::wake_joiner() {
  async::Waker waker;
  {
    std::lock_guard lock(join_mutex_);
    waker = std::exchange(join_waker_, async::Waker());
  }
  waker.wake();
}

async::Poll<TaskState> Task::poll_join(async::Context& cx) {
  {
    std::lock_guard lock(join_mutex_);
    join_waker_ = cx.waker();
  }
  if (state_.load() != TaskState::Pending || aborted_.load()) return state_.load();
  return async::kPending;
}

async::Future<TaskState> Task::join(std::shared_ptr<Task> task) {
  return async::Future<TaskState>(
      [task = std::move(task)](async::Context& cx) { return task->poll_join(cx); });
}

}  // namespace run_loop
