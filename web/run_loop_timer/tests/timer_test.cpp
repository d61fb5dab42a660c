// Repeating timers: the first call one interval after start, each next one an interval
// after the previous call returned, start and stop from anywhere on the run-loop thread
// (inside the callback too), dropping, and a failing callback.
#include "run_loop_timer/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "run_loop/tests/host_loop.h"
#include "zorv_log/log_capture.h"

namespace run_loop_timer {
namespace {

using namespace std::chrono_literals;
using run_loop::Clock;
using run_loop::RunLoop;
using run_loop::RunLoopLocal;
using run_loop::testing::turn_host_once;
using run_loop::testing::turn_host_until;

TEST(Timer, PeriodRunsFromTheEndOfEachCall) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  std::vector<Clock::time_point> starts;
  Timer timer(16ms, [&](RunLoopLocal&) {
    starts.push_back(Clock::now());
    std::this_thread::sleep_for(4ms);  // the callback's own work
  });
  const Clock::time_point started = Clock::now();
  timer.start(guard->local());
  timer.start(guard->local());  // started already: neither a second call nor a shift
  turn_host_once();
  EXPECT_TRUE(starts.empty());
  ASSERT_TRUE(turn_host_until([&] { return starts.size() >= 6; }));
  EXPECT_GE(starts[0] - started, 16ms);
  std::vector<Clock::duration> gaps;
  for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  // Interval plus callback time, not a fixed 16 ms grid; the upper bound is only a guard
  // against something else entirely.
  for (auto gap : gaps) EXPECT_GE(gap, 20ms);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_LT(gaps[gaps.size() / 2], 60ms);
}

TEST(Timer, StopInsideTheCallbackAndStartAgainLater) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  int calls = 0;
  std::optional<Timer> timer;
  timer.emplace(1ms, [&](RunLoopLocal&) {
    ++calls;
    timer->stop();
  });
  timer->start(guard->local());
  ASSERT_TRUE(turn_host_until([&] { return calls == 1; }));
  // Its stale firing comes and does nothing.
  bool waited = false;
  guard->local().schedule(20ms, [&] { waited = true; }).detach();
  ASSERT_TRUE(turn_host_until([&] { return waited; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer->is_started());

  const Clock::time_point restarted = Clock::now();
  Clock::time_point called;
  timer.emplace(30ms, [&](RunLoopLocal&) {
    called = Clock::now();
    ++calls;
    timer->stop();
  });
  timer->start(guard->local());
  ASSERT_TRUE(turn_host_until([&] { return calls == 2; }));
  EXPECT_GE(called - restarted, 30ms);
}

TEST(Timer, DroppingTheTimerCancelsItsNextCall) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  int calls = 0;
  std::optional<Timer> timer;
  timer.emplace(1ms, [&](RunLoopLocal&) { ++calls; });
  timer->start(guard->local());
  timer.reset();
  bool waited = false;
  guard->local().schedule(20ms, [&] { waited = true; }).detach();
  ASSERT_TRUE(turn_host_until([&] { return waited; }));
  EXPECT_EQ(calls, 0);

  // Dropped from inside its own call: the call finishes and nothing follows.
  timer.emplace(1ms, [&](RunLoopLocal&) {
    ++calls;
    timer.reset();
  });
  timer->start(guard->local());
  ASSERT_TRUE(turn_host_until([&] { return calls == 1; }));
  waited = false;
  guard->local().schedule(20ms, [&] { waited = true; }).detach();
  ASSERT_TRUE(turn_host_until([&] { return waited; }));
  EXPECT_EQ(calls, 1);
}

TEST(Timer, FailingCallIsLoggedAndTheTimerGoesOn) {
  zorv_log::LogCapture log;
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  int calls = 0;
  Timer timer(1ms, [&](RunLoopLocal&) {
    if (++calls == 1) throw std::runtime_error("snapshot failed");
  });
  timer.start(guard->local());
  ASSERT_TRUE(turn_host_until([&] { return calls >= 3; }));
  EXPECT_EQ(log.count("RunLoop timer callback failed: snapshot failed"), 1u);
}

TEST(Timer, NothingIsScheduledOnAShutDownRunLoop) {
  std::optional<RunLoopLocal> old;
  {
    auto guard = RunLoop::init();
    ASSERT_TRUE(guard.ok());
    old = guard->local();
  }
  int calls = 0;
  Timer timer(1ms, [&](RunLoopLocal&) { ++calls; });
  timer.start(*old);
  EXPECT_TRUE(timer.is_started());
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  bool waited = false;
  guard->local().schedule(10ms, [&] { waited = true; }).detach();
  ASSERT_TRUE(turn_host_until([&] { return waited; }));
  EXPECT_EQ(calls, 0);
  // A stop and a start on a live run loop bring it back.
  timer.stop();
  timer.start(guard->local());
  EXPECT_TRUE(turn_host_until([&] { return calls > 0; }));
}

TEST(Timer, AMovedFromTimerIsInertAndTheMovedOneRuns) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  int calls = 0;
  Timer source(1ms, [&](RunLoopLocal&) { ++calls; });
  source.start(guard->local());
  Timer moved(std::move(source));
  // The moved-from timer neither stops nor restarts the one that took its place.
  source.stop();
  source.start(guard->local());
  EXPECT_FALSE(source.is_started());
  EXPECT_TRUE(moved.is_started());
  ASSERT_TRUE(turn_host_until([&] { return calls >= 2; }));
}

}  // namespace
}  // namespace run_loop_timer
