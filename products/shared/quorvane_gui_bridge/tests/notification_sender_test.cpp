#include "quorvane_gui_bridge/notification_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "json/write.h"
#include "quorvane_gui_bridge/browser_push.h"

namespace quorvane_gui_bridge {
namespace {

std::string text(const json::Value& value) { return json::write_compact(value); }

TEST(NotificationSender, DeliversWhileItsConnectionLivesAndAnswersGuiDisconnectedAfter) {
  auto connection = std::make_shared<const LivenessToken>();
  std::vector<std::string> delivered;
  NotificationSender sender(connection, [&](const json::Value& message) {
    delivered.push_back(text(message));
    return base::Status<json::Value>(base::Unit{});
  });
  const NotificationSender copy = sender;
  const NotificationSender other(std::make_shared<const LivenessToken>(), [](const json::Value&) {
    return base::Status<json::Value>(base::Unit{});
  });

  EXPECT_TRUE(sender.is_connected());
  ASSERT_TRUE(copy.send(json::Value(1)).ok());
  EXPECT_TRUE(sender == copy);
  EXPECT_FALSE(sender == other);  // its token is already gone, yet it stays another connection

  connection.reset();
  EXPECT_FALSE(sender.is_connected());
  auto refused = sender.send(json::Value(2));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(text(refused.error()), R"("GUI disconnected")");
  EXPECT_EQ(delivered, std::vector<std::string>{"1"});  // the sink was not called again
  EXPECT_TRUE(sender == copy);                          // still the same (gone) connection

  const NotificationSender unbound(
      {}, [](const json::Value&) { return base::Status<json::Value>(base::Unit{}); });
  EXPECT_FALSE(unbound.is_connected());
  EXPECT_FALSE(unbound.send(json::Value(3)).ok());
}

TEST(NotificationSender, BrowserSubscriberPushesToItsChannelUntilTheQueueCloses) {
  auto connection = std::make_shared<const LivenessToken>();
  auto [queue, outgoing] = outgoing_queue({.queued_bytes = 1 << 30, .message_bytes = 1 << 20});
  NotificationSender sender = browser_notification_sender(connection, 7, queue);

  json::Object message;
  message.push_back("type", "custom");
  ASSERT_TRUE(sender.send(message).ok());
  std::optional<std::string> pushed = outgoing.try_receive();
  ASSERT_TRUE(pushed);
  EXPECT_EQ(*pushed, R"({"channel":7,"message":{"type":"custom"}})");

  outgoing.close();  // the connection's socket side is gone, its token not yet
  auto refused = sender.send(json::Value(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(text(refused.error()), R"("sending on a closed channel")");
}

// Senders are used from device threads while the run loop drops the connection: each send
// either completes into the queue or answers "GUI disconnected", and once the connection has
// gone every send is refused. (A send holds the connection for its call, so threads that keep
// sending may keep it a little longer: they are stopped by a flag, not by their first refusal.)
TEST(NotificationSender, WeakLinkToTheConnectionIsSafeAcrossThreads) {
  constexpr int kThreads = 4;
  auto connection = std::make_shared<const LivenessToken>();
  auto [queue, outgoing] = outgoing_queue({.queued_bytes = 1 << 30, .message_bytes = 1 << 20});
  const NotificationSender sender = browser_notification_sender(connection, 1, queue);

  std::barrier start(kThreads + 1);
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, mine = sender] {
      start.arrive_and_wait();
      while (!stop.load()) {
        auto sent = mine.send(json::Value(t));
        if (sent.ok()) {
          ++delivered;
        } else {
          errors[t].push_back(text(sent.error()));
          (void)mine.is_connected();
        }
      }
    });
  }
  start.arrive_and_wait();
  int received = 0;
  while (delivered.load() < 100) {
    if (outgoing.try_receive()) ++received;
  }
  connection.reset();  // the browser disconnects while the threads keep sending
  stop.store(true);
  for (auto& thread : threads) thread.join();

  while (outgoing.try_receive()) ++received;
  EXPECT_EQ(received, delivered.load());  // every send that succeeded was queued
  for (const auto& refused : errors) {
    for (const std::string& error : refused) EXPECT_EQ(error, R"("GUI disconnected")");
  }
  EXPECT_FALSE(sender.is_connected());
  EXPECT_EQ(text(sender.send(json::Value(0)).error()), R"("GUI disconnected")");
}

}  // namespace
}  // namespace quorvane_gui_bridge
