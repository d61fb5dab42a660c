// Spawned tasks: polled only at dispatches, again on every wake from any thread, isolated
// from each other's failures, aborted at shutdown, and the task list kept small.
#include "run_loop/task.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "async/oneshot.h"
#include "host_loop.h"
#include "run_loop/run_loop.h"
#include "zorv_log/log_capture.h"

namespace run_loop {
namespace {

using testing::ReleaseProbe;
using testing::turn_host_once;
using testing::turn_host_until;

// Counts its polls; ready once `ready_after` polls were made.
async::Future<base::Unit> counting_future(int& polls, int ready_after,
                                          async::Waker* keep_waker = nullptr) {
  return async::Future<base::Unit>([&polls, ready_after, keep_waker](async::Context& cx)
                                       -> async::Poll<base::Unit> {
    ++polls;
    if (keep_waker != nullptr) *keep_waker = cx.waker();
    if (polls >= ready_after) return base::Unit{};
    return async::kPending;
  });
}

TEST(Task, PolledAtDispatchesAndOnEveryWakeUntilDone) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  int polls = 0;
  async::Waker waker;
  TaskHandle task = guard->local().spawn(counting_future(polls, 2, &waker));
  EXPECT_EQ(polls, 0);
  turn_host_once();
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(task->state(), TaskState::Pending);

  std::thread([&] { waker.wake(); }).join();
  ASSERT_TRUE(turn_host_until([&] { return task->state() == TaskState::Completed; }));
  EXPECT_EQ(polls, 2);
  // A late wake of a finished task polls nothing.
  waker.wake();
  turn_host_once();
  EXPECT_EQ(polls, 2);
  std::optional<TaskState> joined;
  guard->local().spawn(async::map(Task::join(task), [&](TaskState s) {
    joined = s;
    return base::Unit{};
  }));
  ASSERT_TRUE(turn_host_until([&] { return joined.has_value(); }));
  EXPECT_EQ(*joined, TaskState::Completed);
}

TEST(Task, FailingPollIsLoggedAndOtherTasksGoOn) {
  zorv_log::LogCapture log;
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  TaskHandle failing = guard->local().spawn(
      async::Future<base::Unit>([](async::Context&) -> async::Poll<base::Unit> {
        throw std::runtime_error("command failed");
      }));
  int polls = 0;
  TaskHandle fine = guard->local().spawn(counting_future(polls, 1));
  ASSERT_TRUE(turn_host_until([&] { return fine->state() == TaskState::Completed; }));
  EXPECT_EQ(failing->state(), TaskState::Cancelled);
  EXPECT_TRUE(log.contains("RunLoop task failed: command failed"));
}

TEST(Task, ShutdownAbortsTasksAndReleasesTheirFutures) {
  zorv_log::LogCapture log;
  int released = 0;
  int polls = 0;
  TaskHandle task;
  std::optional<async::oneshot::Sender<int>> sender;
  std::optional<RunLoopLocal> old;
  {
    auto guard = RunLoop::init();
    ASSERT_TRUE(guard.ok());
    old = guard->local();
    auto [tx, rx] = async::oneshot::channel<int>();
    sender.emplace(std::move(tx));
    task = guard->local().spawn(async::Future<base::Unit>(
        [&, rx = std::move(rx), p = ReleaseProbe([&] { ++released; })](
            async::Context& cx) mutable -> async::Poll<base::Unit> {
          ++polls;
          return rx.poll(cx).map([](auto) { return base::Unit{}; });
        }));
    turn_host_once();
    EXPECT_EQ(polls, 1);
  }
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(task->is_aborted());
  // A wake after shutdown polls nothing.
  EXPECT_FALSE(sender->send(7));
  turn_host_once();
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(log.take().empty());

  // Spawning on the shut-down run loop releases the future unrun, with an error line.
  TaskHandle late = old->spawn(async::Future<base::Unit>(
      [&, p = ReleaseProbe([&] { ++released; })](async::Context&) -> async::Poll<base::Unit> {
        ++polls;
        return base::Unit{};
      }));
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(late->is_aborted());
  turn_host_once();
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(log.contains("Cannot spawn task on shut down RunLoop"));
}

TEST(Task, TaskListIsPrunedOnlyPastOneHundredEntries) {
  auto guard = RunLoop::init();
  ASSERT_TRUE(guard.ok());
  const RunLoopLocal& local = guard->local();
  std::vector<TaskHandle> alive;
  auto never = [] { return async::pending<base::Unit>(); };
  for (int i = 0; i < 99; ++i) {
    TaskHandle t = local.spawn(never());
    if (i % 2 == 0) alive.push_back(t);
  }
  // Queued polls keep tasks alive; let them run so that unheld tasks go.
  turn_host_once();
  EXPECT_EQ(local.tracked_tasks(), 99u);
  alive.push_back(local.spawn(never()));
  EXPECT_EQ(local.tracked_tasks(), 100u);
  turn_host_once();
  alive.push_back(local.spawn(never()));
  EXPECT_EQ(local.tracked_tasks(), alive.size());
}

}  // namespace
}  // namespace run_loop
