// Running a callback on the run-loop thread and waiting for it: inline there, posted from
// elsewhere, refused without a run loop, released by a shutdown, and a failing callback.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "host_loop.h"
#include "run_loop/run_loop.h"
#include "zorv_log/log_capture.h"

namespace run_loop {
namespace {

using testing::turn_host_until;

TEST(RunBlocking, InlineOnTheRunLoopThreadPostedFromOthers) {
  EXPECT_EQ(RunLoop::run_blocking([](RunLoopLocal&) { return 1; }).error(),
            Error::NotInitialized);
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  auto inline_result = RunLoop::run_blocking([](RunLoopLocal&) {
    return RunLoop::is_run_loop_thread();
  });
  ASSERT_TRUE(inline_result.ok());
  EXPECT_TRUE(*inline_result);

  std::atomic<bool> done{false};
  base::Result<int, Error> from_other = base::err(Error::WrongThread);
  std::thread caller([&] {
    from_other = RunLoop::run_blocking([](RunLoopLocal& local) {
      return RunLoop::is_run_loop_thread() && !local.is_shut_down() ? 42 : -1;
    });
    done = true;
  });
  ASSERT_TRUE(turn_host_until([&] { return done.load(); }));
  caller.join();
  ASSERT_TRUE(from_other.ok());
  EXPECT_EQ(*from_other, 42);

  // A callback without a value gives base::Unit.
  done = false;
  std::thread unit_caller([&] {
    base::Result<base::Unit, Error> r = RunLoop::run_blocking([](RunLoopLocal&) {});
    EXPECT_TRUE(r.ok());
    done = true;
  });
  ASSERT_TRUE(turn_host_until([&] { return done.load(); }));
  unit_caller.join();
}

TEST(RunBlocking, ShutdownReleasesAQueuedCallUnrun) {
  std::optional<RunLoopGuard> guard;
  guard.emplace(std::move(RunLoop::init()).value());
  std::latch queued(1);
  bool ran = false;
  base::Result<int, Error> result = 0;
  std::thread caller([&] {
    // The shutdown may come before or after the post: either way NotInitialized.
    queued.count_down();
    result = RunLoop::run_blocking([&](RunLoopLocal&) {
      ran = true;
      return 1;
    });
  });
  queued.wait();
  guard.reset();
  caller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::NotInitialized);
  EXPECT_EQ(error_text(result.error()), "RunLoop is not initialized. Call RunLoop::init() first");
  EXPECT_FALSE(ran);
  EXPECT_EQ(RunLoop::run_blocking([](RunLoopLocal&) { return 1; }).error(),
            Error::NotInitialized);
}

TEST(RunBlocking, FailingCallbackReachesTheCallerAndIsLogged) {
  zorv_log::LogCapture log;
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  std::atomic<bool> done{false};
  std::string caught;
  std::thread caller([&] {
    try {
      (void)RunLoop::run_blocking([](RunLoopLocal&) -> int { throw std::runtime_error("no device"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  ASSERT_TRUE(turn_host_until([&] { return done.load(); }));
  caller.join();
  EXPECT_EQ(caught, "no device");
  EXPECT_TRUE(log.contains("RunLoop::run_blocking callback failed: no device"));
  // The loop goes on.
  bool ran = false;
  guard->local().new_sender().post([&] { ran = true; });
  EXPECT_TRUE(turn_host_until([&] { return ran; }));
}

}  // namespace
}  // namespace run_loop
