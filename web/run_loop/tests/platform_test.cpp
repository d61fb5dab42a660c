// The platform layer inside the host's loop: ready callbacks in posting order before due
// timers, deadlines, unscheduling, teardown, blocking-wait slices that turn only the
// private mode, and the private mode's name.
#include "run_loop/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host_loop.h"
#include "zorv_log/log_capture.h"

namespace run_loop {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseProbe;
using testing::turn_host_once;
using testing::turn_host_until;

TEST(PlatformRunLoop, ReadyCallbacksRunInPostingOrderBeforeDueTimers) {
  PlatformRunLoop platform;
  std::vector<std::string> ran;
  platform.schedule_after(0ms, [&] { ran.push_back("timer"); });
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      enqueue(platform.state(), [&, i] { ran.push_back(std::to_string(i)); });
    }
  });
  poster.join();
  EXPECT_TRUE(ran.empty());
  turn_host_once();
  ASSERT_EQ(ran.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], std::to_string(i));
  EXPECT_EQ(ran.back(), "timer");
}

TEST(PlatformRunLoop, DeadlinesUnschedulingAndCallbacksThatAddWork) {
  PlatformRunLoop platform;
  std::vector<std::string> ran;
  const uint64_t later = platform.schedule_after(50ms, [&] { ran.push_back("later"); });
  const uint64_t dropped = platform.schedule_after(0ms, [&] { ran.push_back("dropped"); });
  EXPECT_EQ(later, 1u);
  EXPECT_EQ(dropped, 2u);
  platform.unschedule(dropped);
  // What a callback adds waits for a later dispatch, even with no delay.
  platform.schedule_after(-5ms, [&] {
    ran.push_back("past");
    platform.schedule_after(0ms, [&] { ran.push_back("added"); });
  });
  turn_host_once();
  EXPECT_EQ(ran, (std::vector<std::string>{"past"}));
  turn_host_once();
  EXPECT_EQ(ran, (std::vector<std::string>{"past", "added"}));

  ASSERT_TRUE(turn_host_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran.back(), "later");
  // Unknown, fired and zero ids change nothing.
  platform.unschedule(0);
  platform.unschedule(later);
  platform.unschedule(99);
  // A deadline past the clock's range never comes.
  EXPECT_NE(platform.schedule_after(Clock::duration::max(), [&] { ran.push_back("never"); }), 0u);
  turn_host_once();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(PlatformRunLoop, TeardownReleasesEverythingUnrunAndRefusesLaterWork) {
  PlatformRunLoop platform;
  int ran = 0;
  int released = 0;
  enqueue(platform.state(), [&, p = ReleaseProbe([&] { ++released; })] { ++ran; });
  platform.schedule_after(0ms, [&, p = ReleaseProbe([&] { ++released; })] { ++ran; });
  platform.teardown();
  EXPECT_EQ(released, 2);

  std::thread::id released_on;
  bool accepted = true;
  std::thread([&] {
    accepted = enqueue(platform.state(), [&, p = ReleaseProbe([&] {
                                            released_on = std::this_thread::get_id();
                                          })] { ++ran; });
    EXPECT_EQ(released_on, std::this_thread::get_id());
  }).join();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(platform.schedule_after(0ms, [&] { ++ran; }), 0u);
  platform.teardown();
  turn_host_once();
  EXPECT_EQ(ran, 0);
}

TEST(PlatformRunLoop, BlockingSliceTurnsOnlyThePrivateMode) {
  PlatformRunLoop platform;
  // A host event of the default mode, due at once.
  std::atomic<int> host_events{0};
  CFRunLoopTimerContext context{0, &host_events, nullptr, nullptr, nullptr};
  CFRunLoopTimerRef host_timer = CFRunLoopTimerCreate(
      kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), 0, 0, 0,
      [](CFRunLoopTimerRef, void* info) { ++*static_cast<std::atomic<int>*>(info); }, &context);
  CFRunLoopAddTimer(CFRunLoopGetCurrent(), host_timer, kCFRunLoopDefaultMode);

  std::atomic<bool> posted_ran{false};
  PollSession session;
  std::thread poster([&] { enqueue(platform.state(), [&] { posted_ran = true; }); });
  while (!posted_ran) platform.poll_once(session);
  poster.join();
  EXPECT_EQ(host_events.load(), 0);

  turn_host_once();
  EXPECT_EQ(host_events.load(), 1);
  CFRelease(host_timer);
}

TEST(PlatformRunLoop, RunTurnsTheDefaultModeUntilStopped) {
  PlatformRunLoop platform;
  int ran = 0;
  enqueue(platform.state(), [&] { ++ran; });
  platform.schedule_after(10ms, [&] { platform.stop(); });
  platform.run();
  EXPECT_EQ(ran, 1);
}

TEST(PlatformRunLoop, FailureEscapingACallbackIsLoggedAndTheNextOneRuns) {
  zorv_log::LogCapture log;
  PlatformRunLoop platform;
  int ran = 0;
  enqueue(platform.state(), [] { throw std::runtime_error("broken handler"); });
  enqueue(platform.state(), [&] { ++ran; });
  turn_host_once();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(log.contains("RunLoop callback failed: broken handler"));
}

TEST(PlatformRunLoop, PrivateModeNamesAreBase36MillisecondStamps) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{35, "Z"}, Case{36, "10"}, Case{71, "1Z"},
                        Case{UINT64_MAX, "3W5E11264SGSF"}}) {
    EXPECT_EQ(to_base36(c.value), c.text);
  }
  PlatformRunLoop first;
  const std::string prefix = "QuorvaneRunLoopPrivateMode_";
  ASSERT_EQ(first.mode_name().rfind(prefix, 0), 0u);
  std::string second_name;
  do {
    second_name = PlatformRunLoop().mode_name();
  } while (second_name == first.mode_name());
  EXPECT_EQ(second_name.rfind(prefix, 0), 0u);
  EXPECT_GT(std::stoull(second_name.substr(prefix.size()), nullptr, 36),
            std::stoull(first.mode_name().substr(prefix.size()), nullptr, 36));
}

}  // namespace
}  // namespace run_loop
