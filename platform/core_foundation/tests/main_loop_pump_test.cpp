// The pump as a host without its own GLib loop drives it: it watches the descriptors the
// pump names, and turns the pump when one is ready or its timer ticks.
#include "core_foundation/main_loop_pump.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core_foundation/run_loop.h"

namespace {

// Waits until one of the watched descriptors is ready; false after `timeout_ms`.
bool wait_for_watched(const core_foundation::MainLoopPump& pump, int timeout_ms) {
  std::vector<pollfd> fds;
  for (const auto& w : pump.watched_fds()) {
    short events = 0;
    if (w.events & core_foundation::kFdRead) events |= POLLIN;
    if (w.events & core_foundation::kFdWrite) events |= POLLOUT;
    fds.push_back({w.fd, events, 0});
  }
  return ::poll(fds.data(), fds.size(), timeout_ms) > 0;
}

TEST(MainLoopPump, TurnsTheCommonModesWhenAWatchedDescriptorWakes) {
  core_foundation::MainLoopPump pump;
  EXPECT_TRUE(pump.watched_fds().empty());
  pump.turn();
  // At least the context's own wake-up descriptor.
  ASSERT_FALSE(pump.watched_fds().empty());
  EXPECT_FALSE(wait_for_watched(pump, 0));

  std::atomic<int> performed{0};
  CFRunLoopSourceContext context{};
  context.info = &performed;
  context.perform = [](void* info) { ++*static_cast<std::atomic<int>*>(info); };
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
  pump.turn();

  std::thread([&] {
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(rl);
  }).join();
  ASSERT_TRUE(wait_for_watched(pump, 10000));
  pump.turn();
  EXPECT_EQ(performed.load(), 1);
  // The wake-up was taken: nothing is ready any more, so a host would not spin.
  EXPECT_FALSE(wait_for_watched(pump, 0));

  CFRunLoopRemoveSource(rl, source, kCFRunLoopCommonModes);
  CFRelease(source);
}

TEST(MainLoopPump, NamesTheWaitTheContextAsksForAfterEachTurn) {
  core_foundation::MainLoopPump pump;
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  pump.turn();
  EXPECT_EQ(pump.next_wait_ms(), -1);

  int fired = 0;
  CFRunLoopTimerContext timer_context{0, &fired, nullptr, nullptr, nullptr};
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 60, 0, 0, 0,
      [](CFRunLoopTimerRef, void* info) { ++*static_cast<int*>(info); }, &timer_context);
  CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);
  pump.turn();
  EXPECT_GT(pump.next_wait_ms(), 50000);
  EXPECT_LE(pump.next_wait_ms(), 60000);
  CFRunLoopRemoveTimer(rl, timer, kCFRunLoopCommonModes);
  CFRelease(timer);

  // A source that always has more to do: the turn ends on its bound and asks for the next
  // one at once.
  struct Busy {
    CFRunLoopSourceRef source = nullptr;
    int performed = 0;
  } busy;
  CFRunLoopSourceContext context{};
  context.info = &busy;
  context.perform = [](void* info) {
    auto* b = static_cast<Busy*>(info);
    ++b->performed;
    CFRunLoopSourceSignal(b->source);
  };
  busy.source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
  CFRunLoopAddSource(rl, busy.source, kCFRunLoopCommonModes);
  CFRunLoopSourceSignal(busy.source);
  pump.turn();
  EXPECT_GT(busy.performed, 0);
  EXPECT_EQ(pump.next_wait_ms(), 0);
  CFRunLoopRemoveSource(rl, busy.source, kCFRunLoopCommonModes);
  CFRelease(busy.source);
  EXPECT_EQ(fired, 0);
}

}  // namespace
