// The run loop's life and its one-shot work: guards, the run-loop thread and its errors,
// senders, posting order, scheduled callbacks and their handles, and what a shutdown
// releases.
#include "run_loop/run_loop.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_loop.h"

namespace run_loop {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseProbe;
using testing::turn_host_once;
using testing::turn_host_until;

constexpr std::string_view kWrongThreadStart =
    "RunLoop::init() must be called from the run loop thread.";

TEST(RunLoop, GuardsCountUsersAndTheLastOneShutsDown) {
  EXPECT_EQ(RunLoop::sender().error(), Error::NotInitialized);
  EXPECT_EQ(RunLoop::current_local().error(), Error::NotInitialized);
  EXPECT_FALSE(RunLoop::is_run_loop_thread());
  {
    auto first = RunLoop::init();
    ASSERT_TRUE(first.ok());
    {
      auto second = RunLoop::init();
      ASSERT_TRUE(second.ok());
    }
    EXPECT_TRUE(RunLoop::is_initialized());
    EXPECT_TRUE(RunLoop::is_run_loop_thread());
    EXPECT_TRUE(RunLoop::sender().ok());
  }
  EXPECT_FALSE(RunLoop::is_initialized());
  EXPECT_FALSE(RunLoop::is_run_loop_thread());
  EXPECT_EQ(RunLoop::sender().error(), Error::NotInitialized);
  EXPECT_EQ(error_text(Error::AlreadyInitialized), "RunLoop was already initialized");
}

TEST(RunLoop, OtherThreadsAreRefusedUntilTheLastGuardGoes) {
  std::optional<RunLoopGuard> guard;
  guard.emplace(std::move(RunLoop::init()).value());
  std::thread([] {
    auto init = RunLoop::init();
    ASSERT_FALSE(init.ok());
    EXPECT_EQ(init.error(), Error::WrongThread);
    EXPECT_EQ(error_text(init.error()).rfind(kWrongThreadStart, 0), 0u);
    EXPECT_GT(error_text(init.error()).size(), kWrongThreadStart.size() + 1);
    EXPECT_EQ(RunLoop::current_local().error(), Error::WrongThread);
    EXPECT_FALSE(RunLoop::is_run_loop_thread());
    EXPECT_TRUE(RunLoop::sender().ok());
  }).join();
  guard.reset();

  // Afterwards another thread may start a new run loop, with its own work.
  std::thread([] {
    auto init = RunLoop::init();
    ASSERT_TRUE(init.ok());
    EXPECT_TRUE(RunLoop::is_run_loop_thread());
    int ran = 0;
    RunLoop::sender()->post([&] { ++ran; });
    EXPECT_TRUE(turn_host_until([&] { return ran == 1; }));
  }).join();
  EXPECT_FALSE(RunLoop::is_initialized());
  EXPECT_TRUE(RunLoop::init().ok());
}

TEST(RunLoop, PostsRunInOrderPerThreadAndNeverInline) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  std::map<int, std::vector<int>> seen;  // run-loop thread only
  int total = 0;
  constexpr int kThreads = 4;
  constexpr int kPosts = 200;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RunLoopSender sender = RunLoop::sender().value();
      start.arrive_and_wait();
      for (int i = 0; i < kPosts; ++i) {
        EXPECT_TRUE(sender.post([&, t, i] {
          seen[t].push_back(i);
          ++total;
        }));
      }
    });
  }
  for (auto& t : threads) t.join();

  // A post from the run-loop thread runs after the current callback, at a later dispatch.
  bool inline_ran = false;
  bool outer_done = false;
  guard->local().new_sender().post([&] {
    guard->local().new_sender().post([&] { inline_ran = true; });
    EXPECT_FALSE(inline_ran);
    outer_done = true;
  });
  EXPECT_FALSE(outer_done);
  ASSERT_TRUE(turn_host_until([&] { return total == kThreads * kPosts && inline_ran; }));
  for (auto& [thread, order] : seen) {
    ASSERT_EQ(order.size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(order[i], i);
  }
}

TEST(RunLoop, HandlesCancelDetachOrComeTooLate) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  const RunLoopLocal& local = guard->local();
  std::vector<std::string> ran;
  { Handle dropped = local.schedule(0ms, [&] { ran.push_back("dropped"); }); }
  local.schedule(0ms, [&] { ran.push_back("detached"); }).detach();
  Handle cancelled = local.schedule(0ms, [&] { ran.push_back("cancelled"); });
  cancelled.cancel();
  Handle kept = local.schedule(0ms, [&] { ran.push_back("kept"); });
  EXPECT_TRUE(kept.has_canceller());
  ASSERT_TRUE(turn_host_until([&] { return ran.size() == 2; }));
  kept.cancel();  // after it ran: nothing visible
  turn_host_once();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"detached", "kept"}));
}

TEST(RunLoop, ShutdownReleasesQueuedWorkAndOldHandlesStayHarmless) {
  int ran = 0;
  int released = 0;
  std::optional<RunLoopLocal> kept;
  std::optional<RunLoopSender> old_sender;
  Handle pending;
  {
    auto guard = RunLoop::init();
    ASSERT_TRUE(guard.ok());
    kept = guard->local();
    old_sender = RunLoop::sender().value();
    old_sender->post([&, p = ReleaseProbe([&] { ++released; })] { ++ran; });
    pending = kept->schedule(1ms, [&, p = ReleaseProbe([&] { ++released; })] { ++ran; });
  }
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(kept->is_shut_down());
  EXPECT_EQ(RunLoop::current_local().error(), Error::NotInitialized);

  EXPECT_FALSE(old_sender->post([&, p = ReleaseProbe([&] { ++released; })] { ++ran; }));
  EXPECT_EQ(released, 3);
  Handle late = kept->schedule(0ms, [&, p = ReleaseProbe([&] { ++released; })] { ++ran; });
  EXPECT_FALSE(late.has_canceller());
  EXPECT_EQ(released, 4);
  EXPECT_FALSE(kept->downgrade().upgrade().has_value());
  pending.cancel();
  turn_host_once();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(old_sender->debug_text(),
            "RunLoopSender { thread_id: " + std::to_string(old_sender->thread_id()) + " }");
  EXPECT_EQ(old_sender->thread_id(), kernel_thread_id());
}

}  // namespace
}  // namespace run_loop
