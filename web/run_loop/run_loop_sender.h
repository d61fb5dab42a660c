// Queues callbacks for the run-loop thread from any thread. A sender holds its run loop
// only weakly: posting to a run loop that is gone or shut down releases the callback unrun
// and answers false. Copyable; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "run_loop/callback.h"
#include "run_loop/platform.h"

namespace run_loop {

class RunLoopSender {
 public:
  RunLoopSender(std::weak_ptr<PlatformState> state, std::weak_ptr<std::atomic<bool>> shutdown,
                uint64_t thread_id)
      : state_(std::move(state)), shutdown_(std::move(shutdown)), thread_id_(thread_id) {}

  // Queues `callback` behind everything queued before it; it runs at the next dispatch of
  // the host's loop, never inline (not even on the run-loop thread). True when it was
  // queued on a live run loop; false when it was released unrun.
  bool post(Callback callback) const;

  // The kernel thread id of the thread that made the sender.
  uint64_t thread_id() const { return thread_id_; }
  // "RunLoopSender { thread_id: N }".
  std::string debug_text() const;

 private:
  std::weak_ptr<PlatformState> state_;
  std::weak_ptr<std::atomic<bool>> shutdown_;
  uint64_t thread_id_;
};

// The kernel thread id of the calling thread.
uint64_t kernel_thread_id();

}  // namespace run_loop
