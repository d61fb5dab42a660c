// The run-loop stand-in as its callers use it: sources and one-shot timers in the common
// modes and in private modes, runs that end on a handled source, a stop or a time-out,
// and wake-ups from other threads.
#include "core_foundation/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>

namespace {

struct Counter {
  std::atomic<int> performed{0};
  std::atomic<int> retained{0};
  std::atomic<int> released{0};
  std::function<void()> on_perform;
};

const void* retain_counter(const void* info) {
  static_cast<Counter*>(const_cast<void*>(info))->retained++;
  return info;
}

void release_counter(const void* info) { static_cast<Counter*>(const_cast<void*>(info))->released++; }

CFRunLoopSourceContext source_context(Counter& c) {
  CFRunLoopSourceContext context{};
  context.info = &c;
  context.retain = retain_counter;
  context.release = release_counter;
  context.perform = [](void* info) {
    auto* c = static_cast<Counter*>(info);
    c->performed++;
    if (c->on_perform) c->on_perform();
  };
  return context;
}

CFRunLoopTimerContext timer_context(Counter& c) {
  return CFRunLoopTimerContext{0, &c, retain_counter, release_counter, nullptr};
}

void count_timer(CFRunLoopTimerRef, void* info) { static_cast<Counter*>(info)->performed++; }

struct Mode {
  explicit Mode(const char* name)
      : string(CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8)) {}
  ~Mode() { CFRelease(string); }
  CFStringRef string;
};

TEST(CfRunLoop, SourcesRunOnlyInTheModesTheyWereAddedTo) {
  Mode private_mode("TestPrivateMode_1");
  struct Case {
    const char* added_to;  // "common", "private" or "both"
    bool runs_in_default;
    bool runs_in_private;
  };
  for (const Case& c : {Case{"common", true, false}, Case{"private", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.added_to);
    Counter counter;
    CFRunLoopSourceContext context = source_context(counter);
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    const std::string where = c.added_to;
    if (where != "private") CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
    if (where != "common") CFRunLoopAddSource(rl, source, private_mode.string);

    CFRunLoopSourceSignal(source);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
    EXPECT_EQ(counter.performed.load(), c.runs_in_default ? 1 : 0);
    if (!c.runs_in_default) {
      CFRunLoopRunInMode(private_mode.string, 0, true);
      EXPECT_EQ(counter.performed.load(), c.runs_in_private ? 1 : 0);
    }
    // A signal is performed once, however many modes run afterwards.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
    CFRunLoopRunInMode(private_mode.string, 0, true);
    EXPECT_EQ(counter.performed.load(), 1);

    CFRunLoopRemoveSource(rl, source, kCFRunLoopCommonModes);
    CFRunLoopRemoveSource(rl, source, private_mode.string);
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, kCFRunLoopCommonModes));
    CFRelease(source);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    CFRunLoopRunInMode(private_mode.string, 0, false);
    EXPECT_EQ(counter.retained.load(), 1);
    EXPECT_EQ(counter.released.load(), 1);
  }
}

TEST(CfRunLoop, RunEndsOnHandledSourceStopOrTimeOut) {
  Mode mode("TestPrivateMode_2");
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  Counter counter;
  CFRunLoopSourceContext context = source_context(counter);
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
  CFRunLoopAddSource(rl, source, mode.string);

  // Nothing to do: the run lasts its time.
  EXPECT_EQ(CFRunLoopRunInMode(mode.string, 0.01, true), kCFRunLoopRunTimedOut);

  // Signalled and woken from another thread during a long wait.
  std::latch running(1);
  std::thread poster([&] {
    running.wait();
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(rl);
  });
  // A timer that fires inside the run lets the poster go, so the signal comes mid-wait.
  CFRunLoopTimerContext latch_context{};
  latch_context.info = &running;
  CFRunLoopTimerRef start = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0,
      [](CFRunLoopTimerRef, void* info) { static_cast<std::latch*>(info)->count_down(); },
      &latch_context);
  CFRunLoopAddTimer(rl, start, mode.string);
  EXPECT_EQ(CFRunLoopRunInMode(mode.string, 600, true), kCFRunLoopRunHandledSource);
  poster.join();
  EXPECT_EQ(counter.performed.load(), 1);
  CFRelease(start);

  // Stopped from inside a performed source while not asked to return after sources.
  counter.on_perform = [rl] { CFRunLoopStop(rl); };
  CFRunLoopSourceSignal(source);
  EXPECT_EQ(CFRunLoopRunInMode(mode.string, 600, false), kCFRunLoopRunStopped);
  // A stop ends only the run in progress.
  counter.on_perform = nullptr;
  EXPECT_EQ(CFRunLoopRunInMode(mode.string, 0, false), kCFRunLoopRunTimedOut);

  CFRunLoopRemoveSource(rl, source, mode.string);
  CFRelease(source);
}

TEST(CfRunLoop, OneShotTimerFiresOnceInWhicheverModeRunsFirst) {
  Mode mode("TestPrivateMode_3");
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  Counter counter;
  CFRunLoopTimerContext context = timer_context(counter);
  EXPECT_EQ(CFRunLoopTimerCreate(kCFAllocatorDefault, 0, 1.0, 0, 0, count_timer, &context),
            nullptr);

  // A fire date in the past fires at the next pass.
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() - 5, 0, 0, 0, count_timer, &context);
  CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);
  CFRunLoopAddTimer(rl, timer, mode.string);
  // A timer does not end a run that returns after handled sources.
  EXPECT_EQ(CFRunLoopRunInMode(mode.string, 0.02, true), kCFRunLoopRunTimedOut);
  EXPECT_EQ(counter.performed.load(), 1);
  EXPECT_FALSE(CFRunLoopContainsTimer(rl, timer, kCFRunLoopCommonModes));
  EXPECT_FALSE(CFRunLoopContainsTimer(rl, timer, mode.string));
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(counter.performed.load(), 1);
  CFRelease(timer);

  // A timer due later waits for its date; one removed before it never fires.
  CFRunLoopTimerRef later = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + 0.03, 0, 0, 0, count_timer, &context);
  CFRunLoopTimerRef removed = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0, count_timer, &context);
  CFRunLoopAddTimer(rl, later, kCFRunLoopCommonModes);
  CFRunLoopAddTimer(rl, removed, kCFRunLoopCommonModes);
  CFRunLoopRemoveTimer(rl, removed, kCFRunLoopCommonModes);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(counter.performed.load(), 1);
  while (counter.performed.load() == 1) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, false);
  EXPECT_EQ(counter.performed.load(), 2);
  CFRelease(later);
  CFRelease(removed);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(counter.retained.load(), 3);
  EXPECT_EQ(counter.released.load(), 3);
}

TEST(CfRunLoop, OtherThreadsDoNotTurnTheMainThreadsCommonModes) {
  Counter counter;
  CFRunLoopSourceContext context = source_context(counter);
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
  CFRunLoopRef main_loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(main_loop, source, kCFRunLoopCommonModes);
  CFRunLoopSourceSignal(source);
  CFRunLoopRef other = nullptr;
  std::thread([&] {
    other = CFRunLoopGetCurrent();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
  }).join();
  EXPECT_NE(other, main_loop);
  EXPECT_EQ(counter.performed.load(), 0);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(counter.performed.load(), 1);
  CFRunLoopRemoveSource(main_loop, source, kCFRunLoopCommonModes);
  CFRelease(source);
}

TEST(CfRunLoop, PrivateModesAreFreedOnceNothingUsesThem) {
  auto open_fds = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  const size_t before = open_fds();
  for (int i = 0; i < 20; ++i) {
    Mode mode(("TestFreedMode_" + std::to_string(i)).c_str());
    Counter counter;
    CFRunLoopSourceContext context = source_context(counter);
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    CFRunLoopAddSource(rl, source, mode.string);
    CFRunLoopSourceSignal(source);
    CFRunLoopRunInMode(mode.string, 0, true);
    EXPECT_EQ(counter.performed.load(), 1);
    CFRunLoopRemoveSource(rl, source, mode.string);
    CFRelease(source);
  }
  EXPECT_EQ(open_fds(), before);
}

}  // namespace
