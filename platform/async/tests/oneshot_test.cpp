#include "async/oneshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "async/local_executor.h"

namespace async {
namespace {

using oneshot::Canceled;

struct CountingWaker {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  Waker waker = Waker::from_callback([c = count] { ++*c; });
};

TEST(Oneshot, SentValueArrivesAndWakesTheLastPoller) {
  auto [tx, rx] = oneshot::channel<std::string>();
  CountingWaker first;
  CountingWaker second;
  Context cx1(first.waker);
  EXPECT_TRUE(rx.poll(cx1).is_pending());
  Context cx2(second.waker);
  EXPECT_TRUE(rx.poll(cx2).is_pending());  // the newer waker replaces the older one

  EXPECT_TRUE(tx.send("hello"));
  EXPECT_EQ(*first.count, 0);
  EXPECT_EQ(*second.count, 1);
  auto p = rx.poll(cx2);
  ASSERT_TRUE(p.is_ready());
  ASSERT_TRUE(p.value().ok());
  EXPECT_EQ(p.value().value(), "hello");
}

TEST(Oneshot, DroppedSenderCancelsAndWakes) {
  auto [tx, rx] = oneshot::channel<int>();
  CountingWaker w;
  Context cx(w.waker);
  EXPECT_TRUE(rx.poll(cx).is_pending());
  { auto gone = std::move(tx); }
  EXPECT_EQ(*w.count, 1);
  auto p = rx.poll(cx);
  ASSERT_TRUE(p.is_ready());
  ASSERT_FALSE(p.value().ok());
  EXPECT_EQ(p.value().error(), Canceled{});
  EXPECT_EQ(oneshot::canceled_text(), "oneshot canceled");
}

TEST(Oneshot, SendToAGoneReceiverDropsTheValue) {
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = oneshot::channel<std::shared_ptr<int>>();
  EXPECT_FALSE(tx.is_canceled());
  rx.close();
  EXPECT_TRUE(tx.is_canceled());
  EXPECT_FALSE(tx.send(std::move(value)));
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, ClosingDropsAValueNobodyTook) {
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = oneshot::channel<std::shared_ptr<int>>();
  EXPECT_TRUE(tx.send(std::move(value)));
  EXPECT_FALSE(watch.expired());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, ValueSentFromAnotherThreadWakesABlockedExecutor) {
  auto [tx, rx] = oneshot::channel<int>();
  std::latch polled(1);
  std::thread sender([&polled, tx = std::move(tx)]() mutable {
    polled.wait();
    EXPECT_TRUE(tx.send(42));
  });
  // Only after the first pending poll does the other thread send, so the value has to
  // travel through the stored waker.
  bool first = true;
  Future<int> f([&, rx = std::move(rx)](Context& cx) mutable -> Poll<int> {
    auto p = rx.poll(cx);
    if (first) {
      first = false;
      EXPECT_TRUE(p.is_pending());
      polled.count_down();
    }
    if (p.is_pending()) return kPending;
    return std::move(p).value().value();
  });
  EXPECT_EQ(block_on(std::move(f)), 42);
  sender.join();
}

}  // namespace
}  // namespace async
