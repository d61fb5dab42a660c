// The record of one run loop, shared by its RunLoopLocal copies; used on the run-loop
// thread, except the shutdown flag, which senders read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "run_loop/platform.h"
#include "run_loop/task.h"

namespace run_loop {

class RunLoopInner {
 public:
  RunLoopInner();
  // Warns when tasks are still alive, then tears the platform layer down.
  ~RunLoopInner();

  std::unique_ptr<PlatformRunLoop> platform;
  std::shared_ptr<std::atomic<bool>> shutdown_flag;
  std::mutex tasks_mutex;  // guards tasks
  std::vector<std::weak_ptr<Task>> tasks;
  std::atomic<bool> is_shut_down{false};
};

}  // namespace run_loop
