// A single-thread executor: runs spawned futures and blocks on one future on the thread
// that owns it, parking that thread while nothing can make progress. Wakers of its tasks
// may fire from any thread. Executors do not nest: entering one from inside another on the
// same thread stops the process.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

#include "async/future.h"
#include "base/result.h"

namespace async {

class LocalExecutor {
 public:
  LocalExecutor();
  // Drops every task that has not finished, on this thread.
  ~LocalExecutor();
  LocalExecutor(const LocalExecutor&) = delete;
  LocalExecutor& operator=(const LocalExecutor&) = delete;

  // Queues `task` for its first poll; nothing runs until the executor is driven. May be
  // called from inside a task of this executor.
  void spawn(Future<base::Unit> task);

  // Polls woken tasks until none is left woken, without parking. Gives the number of tasks
  // that are still pending.
  size_t run_until_stalled();

  // Drives `future` (and the spawned tasks) to completion on this thread and gives its output.
  template <class T>
  T block_on(Future<T> future) {
    std::optional<T> output;
    auto poll_main = [&](Context& cx) {
      Poll<T> p = future.poll(cx);
      if (p.is_pending()) return false;
      output.emplace(std::move(p).value());
      return true;
    };
    run_blocking(&poll_main, [](void* f, Context& cx) {
      return (*static_cast<decltype(poll_main)*>(f))(cx);
    });
    return std::move(*output);
  }

  size_t pending_tasks() const { return tasks_.size(); }

  // Defined in the source; named here so that its wakers can refer to them.
  struct Shared;
  struct Task;

 private:
  void run_blocking(void* main, bool (*poll_main)(void*, Context&));
  // Polls queued tasks until the queue is empty.
  void drain_ready();

  std::shared_ptr<Shared> shared_;
  std::unordered_map<Task*, std::shared_ptr<Task>> tasks_;
};

// Runs `future` to completion on the calling thread with a fresh executor.
template <class T>
T block_on(Future<T> future) {
  LocalExecutor executor;
  return executor.block_on(std::move(future));
}

}  // namespace async
