// The watcher as a host without timer support uses it: after each turn of the pump on the
// main thread the watcher waits on another thread, and asks for the next turn (the host's
// request_callback) when posted work wakes the context or a timer of the run loop comes due.
#include "core_foundation/main_loop_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "core_foundation/run_loop.h"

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

}  // namespace
