#include <atomic>

#include "run_loop/no_pump_region.h"
#include "run_loop/run_loop.h"
#include "run_loop/src/run_loop_inner.h"
#include "zorv_log/log.h"

namespace run_loop {
namespace {

constexpr std::string_view kTarget = "quorvane_run_loop::task";

// Set while a blocking wait turns the run loop (at most one at a time: they run on the
// run-loop thread and a second one would turn the loop inside the first's callbacks).
std::atomic<bool> g_block_on_active{false};

// Wakes the wait by posting an empty callback: the post signals the run loop's source,
// which ends the current slice. Repeated wakes before the next poll post once.
class BlockOnWaker final : public async::WakeTarget {
 public:
  explicit BlockOnWaker(RunLoopSender sender) : sender_(std::move(sender)) {}
  void wake() override {
    if (woken.exchange(true)) return;
    sender_.post([] {});
  }
  std::atomic<bool> woken{true};  // the first poll happens at once

 private:
  RunLoopSender sender_;
};

class ActiveWait {
 public:
  ActiveWait() = default;
  ~ActiveWait() { g_block_on_active.store(false); }
  ActiveWait(const ActiveWait&) = delete;
  ActiveWait& operator=(const ActiveWait&) = delete;
};

}  // namespace

RunLoopLocal::WaitKind RunLoopLocal::pumped_wait(void* f,
                                                 bool (*poll)(void*, async::Context&)) const {
  if (in_no_pump_region()) {
    ZLOG_WARN(kTarget,
              "RunLoop::block_on inside a region that must not be pumped: waiting without "
              "turning the run loop");
    return WaitKind::Unpumped;
  }
  if (g_block_on_active.exchange(true)) {
    ZLOG_WARN(kTarget,
              "Nested RunLoop::block_on: waiting without turning the run loop");
    return WaitKind::Unpumped;
  }
  ActiveWait active;
  if (inner_->is_shut_down.load()) {
    ZLOG_WARN(kTarget, "RunLoop::block_on on a shut down RunLoop: waiting without turning it");
    return WaitKind::Unpumped;
  }
  auto target = std::make_shared<BlockOnWaker>(new_sender());
  async::Waker waker(target);
  PollSession session;
  for (;;) {
    if (target->woken.exchange(false)) {
      async::Context cx(waker);
      if (poll(f, cx)) return WaitKind::Pumped;
    }
    inner_->platform->poll_once(session);
  }
}

}  // namespace run_loop
