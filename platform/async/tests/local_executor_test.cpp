#include "async/local_executor.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "async/oneshot.h"

namespace async {
namespace {

// A task that finishes when its channel delivers, recording what it got.
Future<base::Unit> await_into(oneshot::Receiver<int> rx, std::shared_ptr<std::vector<int>> got) {
  return Future<base::Unit>([rx = std::move(rx), got](Context& cx) mutable -> Poll<base::Unit> {
    auto p = rx.poll(cx);
    if (p.is_pending()) return kPending;
    got->push_back(p.value().ok() ? p.value().value() : -1);
    return base::Unit{};
  });
}

TEST(LocalExecutor, RunsTasksOnlyWhenWoken) {
  LocalExecutor ex;
  auto got = std::make_shared<std::vector<int>>();
  auto [tx1, rx1] = oneshot::channel<int>();
  auto [tx2, rx2] = oneshot::channel<int>();
  ex.spawn(await_into(std::move(rx1), got));
  ex.spawn(await_into(std::move(rx2), got));
  EXPECT_TRUE(got->empty());  // spawning polls nothing

  EXPECT_EQ(ex.run_until_stalled(), 2u);
  EXPECT_TRUE(tx2.send(2));
  EXPECT_EQ(ex.run_until_stalled(), 1u);
  { auto gone = std::move(tx1); }
  EXPECT_EQ(ex.run_until_stalled(), 0u);
  EXPECT_EQ(*got, (std::vector<int>{2, -1}));
}

TEST(LocalExecutor, RepeatedWakesBeforeARunGiveOnePoll) {
  LocalExecutor ex;
  auto polls = std::make_shared<int>(0);
  auto waker = std::make_shared<Waker>();
  ex.spawn(Future<base::Unit>([polls, waker](Context& cx) -> Poll<base::Unit> {
    ++*polls;
    *waker = cx.waker();
    return kPending;
  }));
  ex.run_until_stalled();
  EXPECT_EQ(*polls, 1);
  waker->wake();
  waker->wake();
  waker->wake();
  ex.run_until_stalled();
  EXPECT_EQ(*polls, 2);
}

TEST(LocalExecutor, BlockOnDrivesSpawnedTasksWhileWaiting) {
  LocalExecutor ex;
  auto [tx, rx] = oneshot::channel<int>();
  // The task feeding the awaited channel is spawned from inside another task.
  ex.spawn(Future<base::Unit>([&ex, tx = std::move(tx)](Context&) mutable -> Poll<base::Unit> {
    ex.spawn(Future<base::Unit>([tx = std::move(tx)](Context&) mutable -> Poll<base::Unit> {
      EXPECT_TRUE(tx.send(5));
      return base::Unit{};
    }));
    return base::Unit{};
  }));
  auto result = ex.block_on(Future<oneshot::Receiver<int>::Output>(std::move(rx)));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), 5);
  EXPECT_EQ(ex.pending_tasks(), 0u);
}

TEST(LocalExecutor, ParkedThreadWakesForATaskWokenElsewhere) {
  LocalExecutor ex;
  auto [task_tx, task_rx] = oneshot::channel<int>();
  auto [done_tx, done_rx] = oneshot::channel<int>();
  // Relay task: waits for the other thread, then completes the awaited channel. block_on
  // has nothing to do until the other thread sends, so it must park and be woken.
  ex.spawn(Future<base::Unit>([rx = std::move(task_rx), tx = std::move(done_tx)](
                                  Context& cx) mutable -> Poll<base::Unit> {
    auto p = rx.poll(cx);
    if (p.is_pending()) return kPending;
    EXPECT_TRUE(tx.send(p.value().value() * 2));
    return base::Unit{};
  }));
  std::latch main_polled(1);
  std::thread other([&main_polled, tx = std::move(task_tx)]() mutable {
    main_polled.wait();
    EXPECT_TRUE(tx.send(9));
  });
  bool first = true;
  auto out = ex.block_on(Future<int>([&, rx = std::move(done_rx)](Context& cx) mutable -> Poll<int> {
    auto p = rx.poll(cx);
    if (first) {
      first = false;
      main_polled.count_down();
    }
    if (p.is_pending()) return kPending;
    return p.value().value();
  }));
  other.join();
  EXPECT_EQ(out, 18);
}

TEST(LocalExecutor, DroppingTheExecutorDropsUnfinishedTasks) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  Waker kept;
  {
    LocalExecutor ex;
    ex.spawn(Future<base::Unit>([held = std::move(held), &kept](Context& cx) -> Poll<base::Unit> {
      kept = cx.waker();
      return kPending;
    }));
    ex.run_until_stalled();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
  kept.wake();  // the executor is gone: nothing happens
}

TEST(LocalExecutor, FreeBlockOnReturnsTheOutput) { EXPECT_EQ(block_on(ready(3)), 3); }

TEST(LocalExecutorDeathTest, NestingOnOneThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LocalExecutor outer;
        outer.block_on(Future<int>([](Context&) -> Poll<int> { return block_on(ready(1)); }));
      },
      "LocalExecutor entered from inside another executor on the same thread");
}

}  // namespace
}  // namespace async
