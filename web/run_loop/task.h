// A future run as a task of the run loop: every wake of its waker posts one poll to the
// run-loop thread, so a task is polled only there and never inline. The run loop aborts its
// tasks when it shuts down. Tasks are shared by counted reference (posted polls and wakers
// hold them); wakes may come from any thread, everything else runs on the run-loop thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "async/future.h"
#include "base/result.h"
#include "run_loop/run_loop_sender.h"

namespace run_loop {

enum class TaskState { Pending, Completed, Cancelled };

class Task : public std::enable_shared_from_this<Task> {
 public:
  // Made by RunLoopLocal::spawn; polls go through `sender`.
  Task(RunLoopSender sender, async::Future<base::Unit> future);

  // Posts one poll of the task (a wake). Any thread.
  void schedule();
  // Stops the task for good: its future is released at once, here. Run-loop thread.
  void abort();

  TaskState state() const { return state_.load(); }
  bool is_aborted() const { return aborted_.load(); }

  // Completes once the task is no longer pending, or was aborted, with its state then.
  static async::Future<TaskState> join(std::shared_ptr<Task> task);

 private:
  void run();
  async::Poll<TaskState> poll_join(async::Context& cx);
  void wake_joiner();

  RunLoopSender sender_;
  async::Future<base::Unit> future_;  // empty once aborted or finished
  bool polling_ = false;              // run-loop thread only
  std::atomic<TaskState> state_{TaskState::Pending};
  std::atomic<bool> aborted_{false};
  std::mutex join_mutex_;
  async::Waker join_waker_;
};

// What RunLoopLocal::spawn gives; releasing it does not stop the task.
using TaskHandle = std::shared_ptr<Task>;

}  // namespace run_loop
