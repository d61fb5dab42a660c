// Blocking waits on the run-loop thread: only the run loop's own work turns meanwhile,
// wakes from other threads end the wait, and a wait that must not turn the run loop
// (nested, in a marked region, or after shutdown) waits without turning it instead of
// ending the process.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

#include "async/oneshot.h"
#include "core_foundation/run_loop.h"
#include "host_loop.h"
#include "run_loop/no_pump_region.h"
#include "run_loop/run_loop.h"
#include "zorv_log/log_capture.h"

namespace run_loop {
namespace {

using namespace std::chrono_literals;
using testing::turn_host_until;

// The receiver of a one-shot channel as a future of its value (0 when cancelled).
async::Future<int> value_of(async::oneshot::Receiver<int> rx) {
  return async::map(async::Future<async::oneshot::Receiver<int>::Output>(std::move(rx)),
                    [](auto r) { return r.ok() ? *r : 0; });
}

// A host event in the default mode only, due at once.
struct HostEvent {
  HostEvent() {
    CFRunLoopTimerContext context{0, &count, nullptr, nullptr, nullptr};
    timer = CFRunLoopTimerCreate(
        kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0,
        [](CFRunLoopTimerRef, void* info) { ++*static_cast<std::atomic<int>*>(info); }, &context);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
  }
  ~HostEvent() {
    CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
    CFRelease(timer);
  }
  std::atomic<int> count{0};
  CFRunLoopTimerRef timer;
};

TEST(BlockOn, TurnsOnlyTheRunLoopsOwnWorkUntilWokenFromAnotherThread) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  const RunLoopLocal& local = guard->local();
  HostEvent host_event;
  auto [tx, rx] = async::oneshot::channel<int>();
  bool posted_ran = false;
  bool scheduled_ran = false;
  local.new_sender().post([&] { posted_ran = true; });
  local.schedule(5ms, [&, tx = std::move(tx)]() mutable {
    scheduled_ran = true;
    std::thread([tx = std::move(tx)]() mutable { tx.send(42); }).detach();
  }).detach();
  EXPECT_EQ(local.block_on(value_of(std::move(rx))), 42);
  EXPECT_TRUE(posted_ran);
  EXPECT_TRUE(scheduled_ran);
  EXPECT_EQ(host_event.count.load(), 0);
  ASSERT_TRUE(turn_host_until([&] { return host_event.count.load() == 1; }));
}

TEST(BlockOn, ReadyFutureCompletesWithoutTurningTheRunLoop) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  bool posted_ran = false;
  guard->local().new_sender().post([&] { posted_ran = true; });
  EXPECT_EQ(guard->local().block_on(async::ready(7)), 7);
  EXPECT_FALSE(posted_ran);
}

TEST(BlockOn, WaitsThatMustNotTurnTheRunLoopFallBackWithOneWarning) {
  zorv_log::LogCapture log;
  std::optional<RunLoopGuard> guard;
  guard.emplace(std::move(RunLoop::init()).value());
  const RunLoopLocal local = guard->local();

  // Each wait is completed by another thread; the posted probe shows whether the run loop
  // turned during the wait.
  auto wait_unpumped = [&]() {
    auto [tx, rx] = async::oneshot::channel<int>();
    // The probe runs later, after this wait: it must not point into this frame.
    auto probe_ran = std::make_shared<bool>(false);
    local.new_sender().post([probe_ran] { *probe_ran = true; });
    std::thread sender([tx = std::move(tx)]() mutable { tx.send(5); });
    const int value = local.block_on(value_of(std::move(rx)));
    sender.join();
    EXPECT_EQ(value, 5);
    return *probe_ran;
  };

  {
    NoPumpRegion region;
    EXPECT_FALSE(wait_unpumped());
  }
  EXPECT_EQ(log.count("RunLoop::block_on inside a region that must not be pumped: waiting "
                      "without turning the run loop"),
            1u);

  // Nested: a callback run by an outer wait starts a second one.
  auto [outer_tx, outer_rx] = async::oneshot::channel<int>();
  bool inner_turned = true;
  local.new_sender().post([&, outer_tx = std::move(outer_tx)]() mutable {
    inner_turned = wait_unpumped();
    outer_tx.send(1);
  });
  EXPECT_EQ(local.block_on(value_of(std::move(outer_rx))), 1);
  EXPECT_FALSE(inner_turned);
  EXPECT_EQ(log.count("Nested RunLoop::block_on: waiting without turning the run loop"), 1u);

  // After shutdown.
  guard.reset();
  auto [tx, rx] = async::oneshot::channel<int>();
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(9); });
  EXPECT_EQ(local.block_on(value_of(std::move(rx))), 9);
  sender.join();
  EXPECT_TRUE(log.contains(
      "RunLoop::block_on on a shut down RunLoop: waiting without turning it"));
}

}  // namespace
}  // namespace run_loop
