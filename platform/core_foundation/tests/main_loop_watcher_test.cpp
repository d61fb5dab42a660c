// The watcher as a host without timer support uses it: after each turn of the pump on the
// main thread the watcher waits on another thread, and asks for the next turn (the host's
// request_callback) when posted work wakes the context or a timer of the run loop comes due.
#include "core_foundation/main_loop_watcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_foundation/run_loop.h"
#include "zorv_log/log_capture.h"

namespace {

using namespace std::chrono_literals;

// Counts the watcher's requests; the main thread waits for the next one.
class Requests {
 public:
  void add() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  // True once more than `seen` requests were made; false after a generous limit.
  bool wait_beyond(int seen) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return count_ > seen; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

void count_perform(void* info) { ++*static_cast<std::atomic<int>*>(info); }
void count_fire(CFRunLoopTimerRef, void* info) { ++*static_cast<std::atomic<int>*>(info); }

TEST(MainLoopWatcher, AsksForATurnWhenPostedWorkWaitsOrATimerComesDue) {
  core_foundation::MainLoopPump pump;
  Requests requests;
  core_foundation::MainLoopWatcher watcher([&] { requests.add(); });
  CFRunLoopRef rl = CFRunLoopGetCurrent();
  auto turn = [&] {
    pump.turn();
    watcher.watch(pump);
  };
  turn();

  std::atomic<int> performed{0};
  CFRunLoopSourceContext source_context{};
  source_context.info = &performed;
  source_context.perform = count_perform;
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &source_context);
  CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
  turn();

  // Posted from another thread: the wake-up reaches the watcher, which asks; the turn the
  // host then makes performs the source.
  int seen = requests.count();
  std::thread([&] {
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(rl);
  }).join();
  ASSERT_TRUE(requests.wait_beyond(seen));
  turn();
  EXPECT_EQ(performed.load(), 1);

  // A timer of the run loop: nothing wakes the context, the wait it asked for runs out.
  std::atomic<int> fired{0};
  CFRunLoopTimerContext timer_context{0, &fired, nullptr, nullptr, nullptr};
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(kCFAllocatorDefault,
                                                 CFAbsoluteTimeGetCurrent() + 0.05, 0, 0, 0,
                                                 count_fire, &timer_context);
  CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);
  turn();
  while (fired.load() == 0) {
    seen = requests.count();
    ASSERT_TRUE(requests.wait_beyond(seen));
    turn();
  }
  EXPECT_EQ(fired.load(), 1);

  CFRunLoopRemoveSource(rl, source, kCFRunLoopCommonModes);
  CFRelease(source);
  CFRelease(timer);
}

TEST(MainLoopWatcher, AsksAgainWhenTheHostDroppedARequest) {
  core_foundation::MainLoopPump pump;
  Requests requests;
  core_foundation::MainLoopWatcher watcher([&] { requests.add(); });
  pump.turn();
  watcher.watch(pump);
  CFRunLoopWakeUp(CFRunLoopGetCurrent());
  ASSERT_TRUE(requests.wait_beyond(0));
  // No turn follows: the watcher asks once more.
  ASSERT_TRUE(requests.wait_beyond(1));
}

// A host destroys the plug-in at any moment, also right after a turn: the watcher must end
// whatever it is doing then (a stop that came while it took a watch once left it waiting for
// ever, and the host's destroy with it). Many short lives make that moment likely.
TEST(MainLoopWatcher, EndsWhenStoppedRightAfterAWatch) {
  core_foundation::MainLoopPump pump;
  pump.turn();
  for (int i = 0; i < 10000; ++i) {
    core_foundation::MainLoopWatcher watcher([] {});
    watcher.watch(pump);
  }
  // None was inside a request: each was joined as it stopped.
  EXPECT_EQ(core_foundation::MainLoopWatcher::reap_stopped(), 0u);
}

// Counts a latch down when the thread that made it ends, after its start routine returned.
struct CountDownAtThreadEnd {
  std::latch* ended;
  ~CountDownAtThreadEnd() { ended->count_down(); }
};

// request_turn is the host's request_callback, which may wait for the very thread that stops
// the watcher (a host that holds a lock there while it destroys the plug-in). Stopping never
// waits for it; the thread ends once the host answers, without asking again, and is then
// joined.
TEST(MainLoopWatcher, StopDoesNotWaitForARequestUnderWay) {
  core_foundation::MainLoopPump pump;
  Requests requests;
  std::mutex host_lock;
  std::latch ended(1);
  std::unique_lock held(host_lock);
  auto watcher = std::make_unique<core_foundation::MainLoopWatcher>([&] {
    thread_local CountDownAtThreadEnd at_end{&ended};
    requests.add();
    std::lock_guard wait_for_main(host_lock);
  });
  pump.turn();
  watcher->watch(pump);
  CFRunLoopWakeUp(CFRunLoopGetCurrent());
  ASSERT_TRUE(requests.wait_beyond(0));

  watcher.reset();
  EXPECT_EQ(core_foundation::MainLoopWatcher::reap_stopped(), 1u);
  held.unlock();
  ended.wait();
  EXPECT_EQ(core_foundation::MainLoopWatcher::reap_stopped(), 0u);
  EXPECT_EQ(requests.count(), 1);
}

// The watcher may be past its stop check and about to call the host when the host destroys
// the plug-in, and hosts free their host record once destroy returns. Stopping waits a moment
// for that call, so that none begins after destroy returned; a call that takes longer than the
// bound (a host waiting in it for its main thread) is not waited for, and says so once. The
// call is let go only once stopping waits for it (however long the scheduler then takes), or
// only after destroy returned, past the bound.
TEST(MainLoopWatcher, NoCallBeginsOnceStopReturnedUnlessItOutlastsTheBound) {
  struct Case {
    const char* name;
    bool held_past_the_bound;
  };
  const std::string late = fmt::format(
      "stopping the loop watcher: its call of the host's request_callback was still under way "
      "after {} ms; destroy goes on without it",
      core_foundation::MainLoopWatcher::kStopWait.count());
  for (const Case c : {Case{"let go while stopping waits for it", false},
                       Case{"held past the bound", true}}) {
    SCOPED_TRACE(c.name);
    zorv_log::LogCapture log;
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto note = [&](const char* what) {
      std::lock_guard lock(order_mutex);
      order.emplace_back(what);
    };
    Requests requests;
    std::latch checked(1);
    std::latch release(1);
    core_foundation::MainLoopWatcher::StopWait stop_wait;
    if (!c.held_past_the_bound) {
      stop_wait = [&](const std::function<bool(std::chrono::milliseconds)>& wait_for_call) {
        release.count_down();
        return wait_for_call(std::chrono::hours(1));
      };
    }
    core_foundation::MainLoopPump pump;
    auto watcher = std::make_unique<core_foundation::MainLoopWatcher>(
        [&] {
          note("request_callback");
          requests.add();
        },
        [&] {
          checked.count_down();
          release.wait();
        },
        stop_wait);
    pump.turn();
    watcher->watch(pump);
    CFRunLoopWakeUp(CFRunLoopGetCurrent());
    checked.wait();  // between its check and its call

    watcher.reset();  // as destroy does
    note("destroy returned");
    // Held past the bound, or by a stop that never waited for it: let go now.
    if (!release.try_wait()) release.count_down();
    ASSERT_TRUE(requests.wait_beyond(0));

    std::lock_guard lock(order_mutex);
    if (c.held_past_the_bound) {
      EXPECT_EQ(order, (std::vector<std::string>{"destroy returned", "request_callback"}));
    } else {
      EXPECT_EQ(order, (std::vector<std::string>{"request_callback", "destroy returned"}));
    }
    EXPECT_EQ(log.count(late), c.held_past_the_bound ? 1u : 0u);
  }
  while (core_foundation::MainLoopWatcher::reap_stopped() != 0) std::this_thread::yield();
}

}  // namespace
