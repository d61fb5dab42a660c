#include "async/task_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

#include "async/oneshot.h"

namespace async {
namespace {

// A task that ends with what its channel delivers (-1 when the sender went), counting polls.
Future<int> await_value(oneshot::Receiver<int> rx, std::shared_ptr<int> polls) {
  return Future<int>([rx = std::move(rx), polls](Context& cx) mutable -> Poll<int> {
    ++*polls;
    auto p = rx.poll(cx);
    if (p.is_pending()) return kPending;
    return p.value().ok() ? p.value().value() : -1;
  });
}

struct CountingTarget final : WakeTarget {
  std::atomic<int> wakes{0};
  void wake() override { ++wakes; }
};

TEST(TaskSet, GivesOutputsInCompletionOrderAndPollsOnlyWokenTasks) {
  TaskSet<int> set;
  auto outer = std::make_shared<CountingTarget>();
  const Waker waker(outer);
  Context cx(waker);
  EXPECT_EQ(set.poll_next(cx).value(), std::nullopt);  // empty: done, not pending

  auto polls = std::make_shared<int>(0);
  auto [tx1, rx1] = oneshot::channel<int>();
  auto [tx2, rx2] = oneshot::channel<int>();
  set.push(await_value(std::move(rx1), polls));
  set.push(await_value(std::move(rx2), polls));
  set.push(Future<int>([](Context&) -> Poll<int> { return 3; }));

  EXPECT_EQ(set.poll_next(cx).value(), std::optional<int>(3));  // added last, ready first
  EXPECT_TRUE(set.poll_next(cx).is_pending());
  EXPECT_EQ(*polls, 2);
  EXPECT_TRUE(set.poll_next(cx).is_pending());
  EXPECT_EQ(*polls, 2);  // nobody was woken: nothing polled again

  const int before = outer->wakes.load();
  std::latch sent(1);
  std::thread sender([&, tx = std::move(tx2)]() mutable {
    EXPECT_TRUE(tx.send(2));
    sent.count_down();
  });
  sent.wait();
  sender.join();
  EXPECT_GT(outer->wakes.load(), before);  // a task's wake reaches the set's poller
  EXPECT_EQ(set.poll_next(cx).value(), std::optional<int>(2));
  EXPECT_EQ(*polls, 3);
  EXPECT_EQ(set.size(), 1u);

  { auto gone = std::move(tx1); }
  EXPECT_EQ(set.poll_next(cx).value(), std::optional<int>(-1));
  EXPECT_TRUE(set.empty());
}

TEST(TaskSet, PollsEachWokenTaskAtMostOncePerCall) {
  TaskSet<int> set;
  auto polls = std::make_shared<int>(0);
  // Wakes itself at every poll and never completes.
  set.push(Future<int>([polls](Context& cx) -> Poll<int> {
    ++*polls;
    cx.waker().wake();
    return kPending;
  }));
  auto outer = std::make_shared<CountingTarget>();
  const Waker waker(outer);
  Context cx(waker);
  EXPECT_TRUE(set.poll_next(cx).is_pending());
  EXPECT_EQ(*polls, 1);
  EXPECT_GT(outer->wakes.load(), 0);  // still woken: the poller is asked to come back
  EXPECT_TRUE(set.poll_next(cx).is_pending());
  EXPECT_EQ(*polls, 2);
}

}  // namespace
}  // namespace async
