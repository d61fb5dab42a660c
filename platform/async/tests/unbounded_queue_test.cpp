#include "async/unbounded_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace async::unbounded {
namespace {

TEST(UnboundedQueue, ValuesComeOutInSendingOrderUntilTheReceiverCloses) {
  auto [sender, receiver] = queue<std::unique_ptr<int>>();
  const Sender<std::unique_ptr<int>> copy = sender;
  ASSERT_TRUE(sender.send(std::make_unique<int>(1)).ok());
  ASSERT_TRUE(copy.send(std::make_unique<int>(2)).ok());
  EXPECT_EQ(**receiver.try_receive(), 1);
  ASSERT_TRUE(sender.send(std::make_unique<int>(3)).ok());
  EXPECT_EQ(**receiver.try_receive(), 2);
  EXPECT_EQ(**receiver.try_receive(), 3);
  EXPECT_FALSE(receiver.try_receive().has_value());

  auto kept = std::make_shared<int>(4);
  auto [values, values_receiver] = queue<std::shared_ptr<int>>();
  ASSERT_TRUE(values.send(kept).ok());
  { auto gone = std::move(values_receiver); }
  EXPECT_EQ(kept.use_count(), 1);  // what was still queued is dropped with the receiver
  EXPECT_TRUE(values.is_closed());
  EXPECT_FALSE(values.send(kept).ok());
  EXPECT_EQ(send_error_text(), "sending on a closed channel");

  receiver.close();
  EXPECT_FALSE(copy.send(std::make_unique<int>(5)).ok());
  EXPECT_FALSE(receiver.try_receive().has_value());
}

TEST(UnboundedQueue, ProducersOnManyThreadsLoseNothingAndKeepTheirOwnOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto [sender, receiver] = queue<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([sender = sender, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(sender.send({t, i}).ok());
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kEach) {
    if (auto value = receiver.try_receive()) {
      EXPECT_EQ(value->second, next[value->first]++);
      ++received;
    } else {
      std::this_thread::yield();
    }
  }
  for (auto& p : producers) p.join();
  EXPECT_FALSE(receiver.try_receive().has_value());
}

}  // namespace
}  // namespace async::unbounded
