#include "quorvane_gui_bridge/outgoing_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane_gui_bridge {
namespace {

json::Value text_of_size(size_t bytes) { return json::Value(std::string(bytes - 2, 'x')); }

TEST(OutgoingQueue, KeepsOrderAndRefusesWhatWouldPassItsBounds) {
  auto [sender, receiver] = outgoing_queue({.queued_bytes = 60, .message_bytes = 40});
  json::Object reply;
  reply.push_back("result", json::Object{{"b", 1}, {"a", 2}});
  reply.push_back("id", 3);
  ASSERT_TRUE(sender.send(reply).ok());
  ASSERT_TRUE(sender.send(text_of_size(3)).ok());
  EXPECT_EQ(receiver.try_receive(),
            std::optional<std::string>(R"({"id":3,"result":{"a":2,"b":1}})"));
  EXPECT_EQ(receiver.try_receive(), std::optional<std::string>(R"("x")"));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);

  // Too large for any send: refused, and the queue goes on.
  auto too_large = sender.send(text_of_size(41));
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(outgoing_error_text(too_large.error()),
            "message of 41 bytes is larger than the 40 bytes a browser can be sent");
  EXPECT_FALSE(receiver.overrun());

  // Room is counted by what waits: 40 + 20 fit, one byte more does not.
  ASSERT_TRUE(sender.send(text_of_size(40)).ok());
  ASSERT_TRUE(sender.send(text_of_size(20)).ok());
  auto full = sender.send(text_of_size(2));
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(outgoing_error_text(full.error()),
            "the browser is not reading: more than 60 bytes are waiting to be sent to it");
  EXPECT_TRUE(receiver.overrun());
  // Once overrun, the browser is on its way out: later sends are refused even with room.
  (void)receiver.try_receive();
  EXPECT_EQ(sender.send(text_of_size(2)).error().kind, OutgoingError::Kind::Full);

  receiver.close();
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(OutgoingQueue, ClosedQueueRefusesWithTheChannelText) {
  auto [sender, receiver] = outgoing_queue({.queued_bytes = 30, .message_bytes = 20});
  receiver.close();
  auto refused = sender.send(json::Value(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(outgoing_error_text(refused.error()), "sending on a closed channel");
}

}  // namespace
}  // namespace quorvane_gui_bridge
