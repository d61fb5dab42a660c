// The bridge's server over real loopback sockets, with browsers that nobody on this project
// wrote; the test drives the tick and owns the clock.
#include "quorvane_gui_bridge/browser_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_clients.h"
#include "client_frames.h"
#include "refused_netlink.h"
#include "zorv_log/log_capture.h"

namespace quorvane_gui_bridge::browser {
namespace {

using testing::Browser;
using testing::RawBrowser;
using websocket::testing::bytes_of;
using websocket::testing::client_frame;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string call(int id, std::string_view command, std::string_view args_json = {}) {
  if (args_json.empty()) return fmt::format(R"({{"id":{},"command":"{}"}})", id, command);
  return fmt::format(R"({{"id":{},"command":"{}","args":{}}})", id, command, args_json);
}

class BrowserServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    commands->register_command("get_plugin_info", [](json::Value) {
      return base::Result<json::Value, json::Value>(
          json::Object{{"name", "Brimlet Pro"}, {"format", "clap"}});
    });
    // Answers with its arguments (null when the call had none).
    commands->register_command(
        "echo", [](json::Value args) { return base::Result<json::Value, json::Value>(args); });
    // Counts its calls; answers with the length of a text argument.
    commands->register_command("count", [this](json::Value args) {
      ++calls;
      const std::string* text = args.as_string();
      return base::Result<size_t, int>(text ? text->size() : 0);
    });
    commands->register_command("huge", [](json::Value) {
      return base::Result<std::string, int>(std::string(kHuge, 'h'));
    });
    // Pushes once before its reply; keeps the sender for later pushes.
    commands->register_subscription("subscribe", [this](json::Value, NotificationSender sender) {
      EXPECT_TRUE(sender.send("before the reply").ok());
      subscribers.push_back(sender);
      return base::Result<bool, json::Value>(true);
    });
    commands->qelt()->register_command("focus_host_window", [](qelt::CommandContext) {
      return base::Result<bool, std::string>(true);
    });
    auto bound = BrowserBridgeState::bind(BrowserCommandSource(commands), [this] {
      if (auto once = std::exchange(at_clock_read, nullptr)) once();
      return now;
    });
    ASSERT_TRUE(bound.ok());
    server = std::move(*bound);
    url = server->url();
  }
  void TearDown() override {
    server.reset();
    // The token opens the editor: it is never written to a log, not even a near miss.
    for (const zorv_log::CapturedRecord& record : logs.take()) {
      EXPECT_EQ(record.message.find(token()), std::string::npos) << record.message;
      EXPECT_EQ(record.message.find(upper(token())), std::string::npos) << record.message;
    }
  }

  std::string query() const { return url.substr(url.find('?') + 1); }
  std::string token() const { return url.substr(url.find("token=") + 6); }
  void tick() { server->poll(); }
  testing::Between ticking() {
    return [this] { tick(); };
  }
  // The browser's handshake, sent before the last tick, was answered with the place (no close
  // frame after the head: a browser turned away gets 4001 there), and its call is served.
  void expect_accepted_and_served(RawBrowser& browser) {
    const std::string head = browser.received();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
    browser.send(client_frame(0x81, call(1, "echo", "2")));
    tick();
    EXPECT_EQ(browser.received(), bytes_of("81 13") + R"({"id":1,"result":2})");
  }

  static constexpr size_t kHuge = 3 << 20;
  std::shared_ptr<GuiCommands> commands = GuiCommands::create();
  zorv_log::LogCapture logs;
  Clock::time_point now{};
  // Runs at the bridge's next reading of the clock: between serving the connected browser
  // and answering the handshakes, within one tick.
  std::function<void()> at_clock_read;
  std::unique_ptr<BrowserBridgeState> server;
  std::string url;
  int calls = 0;
  std::vector<NotificationSender> subscribers;
};

TEST_F(BrowserServerTest, HandshakeNeedsExactlyTheTokenQueryOnAnyPath) {
  EXPECT_EQ(url, fmt::format("ws://127.0.0.1:{}/?token={}", server->port(), token()));
  EXPECT_EQ(server->address_url(), fmt::format("ws://127.0.0.1:{}/", server->port()));
  ASSERT_EQ(token().size(), 36u);
  EXPECT_EQ(token()[14], '4');  // a version-4 UUID
  EXPECT_EQ(token(), [&] {
    std::string lower = token();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());

  const std::string refused_targets[] = {"/?token=" + upper(token()), "/?" + query() + "&x=1", "/",
                                         "/x?", "/?" + query() + "%20"};
  for (const std::string& target : refused_targets) {
    testing::ChildProcess curl = testing::curl_upgrade(server->port(), target);
    std::optional<std::string> answer = curl.read_to_end(ticking());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 403 Forbidden\r\n")) << *answer;
    EXPECT_TRUE(answer->ends_with("\r\n\r\nInvalid GUI token")) << *answer;
  }
  EXPECT_EQ(logs.count("GUI browser handshake failed: protocol error: handshake refused with "
                       "HTTP 403 Forbidden"),
            5u);
  EXPECT_FALSE(server->has_connection());

  // curl holds an upgrade's answer back until the connection ends: the server goes once the
  // browser is connected.
  testing::ChildProcess curl = testing::curl_upgrade(server->port(), "/any/path?" + query());
  ASSERT_TRUE(curl.wait_until([&] { return server->has_connection(); }, ticking()));
  server.reset();
  std::optional<std::string> answer = curl.read_to_end(nullptr);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << *answer;
  EXPECT_NE(answer->find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
            std::string::npos)
      << *answer;
}

TEST_F(BrowserServerTest, CallsInBothFormsReachOnlyTheBrowserTable) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  browser.send({call(1, "get_plugin_info"), R"([2,"get_plugin_info"])",
                R"({"command":"echo","id":3,"args":{"b":[1,{"d":0,"c":null}],"a":"x"},"more":1})",
                R"([4,"echo"])", R"([5,"echo",{"z":true}]  )", call(6, "focus_host_window"),
                call(7, "nothing"), call(8, "GET_PLUGIN_INFO")});
  EXPECT_EQ(browser.receive(8), (std::vector<std::string>{
                                    R"({"id":1,"result":{"format":"clap","name":"Brimlet Pro"}})",
                                    R"({"id":2,"result":{"format":"clap","name":"Brimlet Pro"}})",
                                    R"({"id":3,"result":{"a":"x","b":[1,{"c":null,"d":0}]}})",
                                    R"({"id":4,"result":null})",
                                    R"({"id":5,"result":{"z":true}})",
                                    R"({"error":"Command unavailable in browser","id":6})",
                                    R"({"error":"Command unavailable in browser","id":7})",
                                    R"({"error":"Command unavailable in browser","id":8})",
                                }));
}

TEST_F(BrowserServerTest, SubscriptionsNameTheirChannelAndPushesKeepTheirPlaceAmongReplies) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  struct Refused {
    int id;
    const char* args;
    const char* error;
  };
  const Refused refused[] = {
      {1, "", "Missing argument 'channel'"},
      {2, R"({"other":1})", "Missing argument 'channel'"},
      {3, R"([1])", "Missing argument 'channel'"},
      {4, R"({"channel":5})", "invalid type: integer `5`, expected a string"},
      {5, R"({"channel":"abc"})", "Invalid channel token"},
      {6, R"({"channel":"__CHANNEL_:1"})", "Invalid channel token"},
      {7, R"({"channel":"__CHANNEL__:"})", "cannot parse integer from empty string"},
      {8, R"({"channel":"__CHANNEL__:4294967296"})", "number too large to fit in target type"},
      {9, R"({"channel":"__CHANNEL__:-1"})", "invalid digit found in string"},
      {10, R"({"channel":"__CHANNEL__:1 "})", "invalid digit found in string"},
  };
  std::vector<std::string> messages;
  std::vector<std::string> replies;
  for (const Refused& r : refused) {
    messages.push_back(call(r.id, "subscribe", r.args));
    replies.push_back(json::write_compact(json::Object{{"error", r.error}, {"id", r.id}}));
  }
  browser.send(messages);
  EXPECT_EQ(browser.receive(replies.size()), replies);
  EXPECT_TRUE(subscribers.empty());  // none of them reached the handler

  browser.send({call(20, "subscribe", R"({"channel":"__CHANNEL__:+12"})")});
  EXPECT_EQ(browser.receive(2),
            (std::vector<std::string>{R"({"channel":12,"message":"before the reply"})",
                                      R"({"id":20,"result":true})"}));
  ASSERT_EQ(subscribers.size(), 1u);
  EXPECT_TRUE(subscribers[0].is_connected());
  // A device thread pushes; a reply queued after it comes after it.
  std::thread device([&] { EXPECT_TRUE(subscribers[0].send(json::Object{{"n", 1}}).ok()); });
  device.join();
  browser.send({call(11, "get_plugin_info")});
  EXPECT_EQ(
      browser.receive(2),
      (std::vector<std::string>{R"({"channel":12,"message":{"n":1}})",
                                R"({"id":11,"result":{"format":"clap","name":"Brimlet Pro"}})"}));

  // When the browser leaves, its subscribers are disconnected.
  EXPECT_EQ(browser.run(json::Object{{"op", "close"}}), R"({"closed":1000})");
  EXPECT_TRUE(logs.contains(
      "GUI browser connection closed: the browser closed the connection (code 1000)"));
  EXPECT_FALSE(subscribers[0].is_connected());
  EXPECT_EQ(json::write_compact(subscribers[0].send(1).error()), R"("GUI disconnected")");
}

TEST_F(BrowserServerTest, SecondBrowserIsTurnedAwayWhileTheFirstKeepsWorking) {
  Browser first(ticking());
  Browser second(ticking());
  ASSERT_EQ(first.connect(url), R"({"connected":true})");
  ASSERT_EQ(second.connect(url), R"({"connected":true})");
  EXPECT_EQ(second.wait_closed(),
            "closed 4001 Another browser is already connected to this plugin GUI");
  EXPECT_TRUE(logs.contains(
      "GUI browser connection rejected: Another browser is already connected to this plugin GUI"));

  first.send({call(1, "get_plugin_info")});
  EXPECT_EQ(first.receive(), std::vector<std::string>{
                                 R"({"id":1,"result":{"format":"clap","name":"Brimlet Pro"}})"});

  // Once the first has left, the same address takes the next browser.
  EXPECT_EQ(first.run(json::Object{{"op", "close"}}), R"({"closed":1000})");
  Browser third(ticking());
  ASSERT_EQ(third.connect(url), R"({"connected":true})");
  third.send({call(2, "get_plugin_info")});
  EXPECT_EQ(third.receive(), std::vector<std::string>{
                                 R"({"id":2,"result":{"format":"clap","name":"Brimlet Pro"}})"});
}

TEST_F(BrowserServerTest, UnreadableMessagesEndTheConnectionOtherFramesAreLeftAlone) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  EXPECT_EQ(browser.run(json::Object{{"op", "send_binary"}, {"hex", "0102"}}), R"({"sent":1})");
  EXPECT_EQ(browser.run(json::Object{{"op", "ping"}}), R"({"pong":true})");
  browser.send({call(1, "echo")});
  EXPECT_EQ(browser.receive(), std::vector<std::string>{R"({"id":1,"result":null})"});

  browser.send({"{"});
  EXPECT_EQ(browser.receive(), std::vector<std::string>{"closed 1006 "});
  EXPECT_TRUE(logs.contains(
      "GUI browser connection dropped: EOF while parsing an object at line 1 column 1"));

  // A call without an id is as unreadable; the browser may come back at once.
  Browser again(ticking());
  ASSERT_EQ(again.connect(url), R"({"connected":true})");
  again.send({R"({"command":"get_plugin_info"})"});
  EXPECT_EQ(again.receive(), std::vector<std::string>{"closed 1006 "});
  EXPECT_TRUE(
      logs.contains("GUI browser connection dropped: missing field `id` at line 1 column 29"));

  // What the browser sent may be quoted in the line, but never breaks it.
  Browser third(ticking());
  ASSERT_EQ(third.connect(url), R"({"connected":true})");
  third.send({R"({"id":"\r\u0085\u2028","command":"x"})"});
  EXPECT_EQ(third.receive(), std::vector<std::string>{"closed 1006 "});
  EXPECT_TRUE(logs.contains(
      R"(GUI browser connection dropped: invalid type: string "\r\u{85}\u{2028}", expected u32)"
      R"( at line 1 column 22)"));
}

TEST_F(BrowserServerTest, MessagesOfOneMebibyteAreReadInOneFrameOrSeveralOneByteMoreEndsIt) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  const std::string head = R"({"id":1,"command":"count","args":")";
  const std::string tail = R"("})";
  const size_t text_size = (1 << 20) - head.size() - tail.size();
  const std::string largest = head + std::string(text_size, 'a') + tail;
  ASSERT_EQ(largest.size(), 1048576u);
  browser.send({largest});
  const std::vector<std::string> answer{fmt::format(R"({{"id":1,"result":{}}})", text_size)};
  EXPECT_EQ(browser.receive(), answer);
  browser.send_fragments(
      {largest.substr(0, 1000), largest.substr(1000, 500000), largest.substr(501000)});
  EXPECT_EQ(browser.receive(), answer);

  browser.run(json::Object{{"op", "send"}, {"texts", json::Array{largest + " "}}});
  EXPECT_EQ(browser.receive(), std::vector<std::string>{"closed 1006 "});
  EXPECT_TRUE(logs.contains("GUI browser connection dropped: message too long: 1048577 > 1048576"));

  // A frame header that announces more than 16 MiB ends it before any payload came.
  RawBrowser raw(server->port());
  EXPECT_TRUE(raw.upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  raw.send(bytes_of("81 ff 00 00 00 00 01 00 00 01 37 fa 21 3d"));
  raw.read_until_ended(ticking());
  EXPECT_TRUE(logs.contains("GUI browser connection dropped: frame too long: 16777217 > 16777216"));
}

TEST_F(BrowserServerTest, ManyCallsAreServedThirtyTwoATickAndAnsweredInTheTickThatReadThem) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  browser.between = nullptr;  // from here on the test ticks by hand
  std::vector<std::string> many;
  for (int id = 0; id < 100; ++id) many.push_back(call(id, "count"));
  browser.send(many);  // all of them have arrived before the next tick
  int answered = 0;
  for (int served : {32, 64, 96, 100}) {
    tick();
    EXPECT_EQ(calls, served);
    std::vector<std::string> expected;
    for (int id = answered; id < served; ++id) {
      expected.push_back(fmt::format(R"({{"id":{},"result":0}})", id));
    }
    EXPECT_EQ(browser.receive(expected.size()), expected);
    answered = served;
  }
}

TEST_F(BrowserServerTest, LargeCallsAreServedOneATickInTheOrderTheyCameWithSmallOnesBetween) {
  // Each handled call leaves its mark in the trace: L for a large one, s for a small one; the
  // test, as the host's thread, marks the end of every tick with |.
  std::string trace;
  commands->register_command("note", [&](json::Value args) {
    const std::string* text = args.as_string();
    trace += text && text->size() > kCallBytesPerTick ? "L" : "s";
    return base::Result<size_t, int>(text ? text->size() : 0);
  });
  RawBrowser raw(server->port());
  EXPECT_TRUE(raw.upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  const std::string large = json::quoted(std::string(800 << 10, 'a'));
  std::string calls;
  std::string replies;
  for (int id = 1; id <= 20; ++id) {
    const bool is_large = id % 2 == 1;
    calls += client_frame(0x81, call(id, "note", is_large ? large : "\"x\""));
    const std::string reply = fmt::format(R"({{"id":{},"result":{}}})", id, is_large ? 800 << 10 : 1);
    replies += bytes_of(fmt::format("81 {:02x}", reply.size())) + reply;
  }
  std::string_view unsent = calls;
  std::string received;
  raw.wait_until([&] { return (received += raw.received()).size() >= replies.size(); },
                 [&] {
                   unsent.remove_prefix(raw.send_some(unsent));
                   tick();
                   trace += "|";
                 });
  // Every reply, in the order the calls came; never two large calls in one tick.
  EXPECT_EQ(received, replies);
  std::string large_ones = trace;
  std::erase(large_ones, 's');
  EXPECT_EQ(large_ones.find("LL"), std::string::npos) << large_ones;
  EXPECT_EQ(std::count(trace.begin(), trace.end(), 'L'), 10);

  // A large call still being read when the bridge goes is dropped with it.
  raw.send_some(client_frame(0x81, call(21, "note", large)));
  tick();
  server.reset();
}

TEST_F(BrowserServerTest, MessagesTooLargeForTheBrowserAreRefusedAndHoldNothingUp) {
  Browser browser(ticking());
  ASSERT_EQ(browser.connect(url), R"({"connected":true})");
  browser.send({call(9, "huge"), call(10, "subscribe", R"({"channel":"__CHANNEL__:3"})")});
  EXPECT_EQ(browser.receive(3),
            (std::vector<std::string>{
                fmt::format(R"({{"error":"message of {} bytes is larger than the 2097142 bytes a )"
                            R"(browser can be sent","id":9}})",
                            std::string_view(R"({"id":9,"result":""})").size() + kHuge),
                R"({"channel":3,"message":"before the reply"})", R"({"id":10,"result":true})"}));

  ASSERT_EQ(subscribers.size(), 1u);
  auto refused = subscribers[0].send(std::string(kHuge, 'p'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      json::write_compact(refused.error()),
      fmt::format(R"("message of {} bytes is larger than the 2097142 bytes a browser can be sent")",
                  std::string_view(R"({"channel":3,"message":""})").size() + kHuge));
  ASSERT_TRUE(subscribers[0].send("small").ok());
  EXPECT_EQ(browser.receive(), std::vector<std::string>{R"({"channel":3,"message":"small"})"});
}

TEST_F(BrowserServerTest, BrowserThatStopsReadingIsDisconnectedAtTheQueueBound) {
  RawBrowser raw(server->port(), 4096);
  EXPECT_TRUE(raw.upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  raw.send(client_frame(0x81, call(1, "subscribe", R"({"channel":"__CHANNEL__:1"})")));
  raw.wait_until([&] { return !subscribers.empty(); }, ticking());

  const NotificationSender sender = subscribers[0];
  const json::Value block(std::string(64 << 10, 'p'));
  int pushes = 0;
  while (sender.is_connected() && pushes < 10000) {
    (void)sender.send(block);
    tick();
    ++pushes;
  }
  EXPECT_FALSE(sender.is_connected());
  // Not before the queue's bytes were used up.
  EXPECT_GT(static_cast<size_t>(pushes) * (64 << 10), kOutgoingQueueBytes);
  EXPECT_TRUE(
      logs.contains("GUI browser connection dropped: the browser is not reading: more "
                    "than 8388608 bytes are waiting to be sent to it"));
}

TEST_F(BrowserServerTest, UnfinishedHandshakesHoldNobodyBackAndTimeOutAfterTwoSeconds) {
  RawBrowser silent(server->port());
  tick();  // accepted; its request never comes
  RawBrowser waiting(server->port());
  waiting.send_upgrade(query());
  EXPECT_TRUE(waiting.await_head(ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_TRUE(server->has_connection());

  now += kHandshakeTimeout;  // exactly two seconds: still in time
  tick();
  EXPECT_FALSE(logs.contains("GUI browser handshake timed out"));
  now += std::chrono::nanoseconds(1);
  tick();
  EXPECT_TRUE(logs.contains("GUI browser handshake timed out"));
  EXPECT_EQ(silent.read_until_ended([] {}), "");
}

TEST_F(BrowserServerTest, SlowAndStormingSocketsDoNotKeepTheBrowserWithTheTokenOut) {
  // A storm of connections that close at once waits in the listener's backlog...
  for (int i = 0; i < 1000; ++i) {
    net::UniqueFd storm(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(storm.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // ...with a dozen that send one byte and then nothing...
  std::vector<std::unique_ptr<RawBrowser>> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<RawBrowser>(server->port()));
    slow.back()->send("G");
  }
  // ...ahead of the browser.
  RawBrowser browser(server->port());
  browser.send_upgrade(query());
  int ticks = 0;
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && ticks < 100) {
    now += std::chrono::milliseconds(10);
    tick();
    ++ticks;
    head += browser.received();
  }
  // Within a second of ticks.
  EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << ticks << " ticks";
  EXPECT_TRUE(server->has_connection());
  // Only eight slow ones waited; the four oldest made room for newer ones.
  EXPECT_EQ(logs.count("GUI browser handshake given up: 8 newer ones are waiting"), 4u);
  now += kHandshakeTimeout + std::chrono::nanoseconds(1);
  tick();
  EXPECT_EQ(logs.count("GUI browser handshake timed out"), 8u);
  for (auto& socket : slow) EXPECT_EQ(socket->read_until_ended([] {}), "");
}

TEST_F(BrowserServerTest, EndlessFragmentsNeitherHoldTheTickNorOutliveTheMessageLimit) {
  RawBrowser streamer(server->port());
  EXPECT_TRUE(
      streamer.upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  streamer.send(client_frame(0x01, "{"));
  std::string empty_fragments;
  for (int i = 0; i < 4096; ++i) empty_fragments += client_frame(0x00, "");

  // The loop keeps turning while the stream lasts: another browser is answered meanwhile.
  RawBrowser other(server->port());
  std::string other_received;
  std::string unsent;
  int ticks = 0;
  while (!streamer.ended && ticks < 100000) {
    if (unsent.empty()) unsent = empty_fragments;
    unsent.erase(0, streamer.send_some(unsent));
    tick();
    ++ticks;
    if (ticks == 8) other.send_upgrade(query());
    other_received += other.received();
    (void)streamer.received();
  }
  EXPECT_TRUE(streamer.ended);
  EXPECT_TRUE(logs.contains("GUI browser connection dropped: message too long: 1048577 > 1048576"));
  // A tick took no more than one read's share of the million fragments.
  EXPECT_GE(static_cast<size_t>(ticks),
            kWebSocketConfig.max_message_size / kWebSocketConfig.max_read_frames);
  EXPECT_TRUE(other_received.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_NE(other_received.find(bytes_of("0f a1")), std::string::npos);  // told 4001: busy
}

TEST_F(BrowserServerTest, ABrowserWhoseSocketEndedLeavesItsPlaceAtTheNextTickBacklogUnread) {
  auto streamer = std::make_unique<RawBrowser>(server->port());
  EXPECT_TRUE(
      streamer->upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
  constexpr size_t kBacklogFrames = 8192;
  std::string stream = client_frame(0x01, "{");
  for (size_t i = 0; i < kBacklogFrames; ++i) stream += client_frame(0x00, "");
  streamer->send(stream);
  tick();  // a tick's share of the stream is read
  streamer.reset();  // and the socket ends with the rest unread

  RawBrowser browser(server->port());
  browser.send_upgrade(query());
  tick();
  // Reading the rest would take this many ticks more: the browser is served before that.
  ASSERT_GE(kBacklogFrames / kWebSocketConfig.max_read_frames - 1, 4u);
  EXPECT_TRUE(logs.contains("GUI browser connection closed: the browser's socket has ended"));
  expect_accepted_and_served(browser);
}

// The connected browser may leave after the tick served it and before that tick answers the
// next browser's handshake (a busy machine can stop the bridge's thread in between): the next
// browser takes the place all the same, whether or not the one that left had sent more than was
// read.
TEST_F(BrowserServerTest, ABrowserThatLeftWhileATickServedItLeavesItsPlaceToTheNextInThatTick) {
  for (const size_t backlog_frames : {0, 8192}) {
    SCOPED_TRACE(backlog_frames);
    auto holder = std::make_unique<RawBrowser>(server->port());
    ASSERT_TRUE(
        holder->upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    std::string stream = client_frame(0x01, "{");
    for (size_t i = 0; i < backlog_frames; ++i) stream += client_frame(0x00, "");
    holder->send(stream);
    tick();

    RawBrowser next(server->port());
    next.send_upgrade(query());
    at_clock_read = [&] { holder.reset(); };
    tick();
    expect_accepted_and_served(next);
  }
}

// Where netlink sockets are refused the kernel cannot say whether a socket ended behind what it
// sent: a browser that streamed empty fragments and closed with both sockets' buffers full
// leaves its place within a second's ticks all the same, found ended by reading ahead, or
// dropped while it still streamed for sending too far ahead of the reads; the way ends are
// found is said once.
TEST_F(BrowserServerTest, WithoutNetlinkABrowserThatStreamedAndClosedLeavesItsPlaceWithinASecond) {
  net::testing::RefusedNetlink no_netlink;
  const struct {
    int ticks_while_streaming;
    const char* end;
  } cases[] = {
      {0, "GUI browser connection closed: the browser's socket has ended"},
      {300,
       "GUI browser connection dropped: the peer sent more than 8388608 bytes ahead of the "
       "frames read"},
  };
  std::string empty_fragments;
  for (int i = 0; i < 4096; ++i) empty_fragments += client_frame(0x00, "");
  for (const auto& streamed : cases) {
    SCOPED_TRACE(streamed.ticks_while_streaming);
    auto streamer = std::make_unique<RawBrowser>(server->port());
    EXPECT_TRUE(
        streamer->upgrade(query(), ticking()).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    streamer->send(client_frame(0x01, "{"));
    std::string unsent;
    for (int ticks = 0; ticks <= streamed.ticks_while_streaming && !streamer->ended; ++ticks) {
      // As much as the sockets take, then a tick.
      size_t sent = 1;
      while (sent > 0) {
        if (unsent.empty()) unsent = empty_fragments;
        sent = streamer->send_some(unsent);
        unsent.erase(0, sent);
      }
      if (ticks < streamed.ticks_while_streaming) tick();
    }
    streamer.reset();

    int ticks = 0;
    while (server->has_connection() && ticks < 1000) {
      tick();
      ++ticks;
    }
    EXPECT_LE(ticks, 100);
    EXPECT_EQ(logs.count(streamed.end), 1u);
  }
  EXPECT_EQ(logs.count("GUI browser bridge: the kernel cannot tell whether a browser's socket has "
                       "ended (netlink socket: Permission denied); its unread bytes are read ahead "
                       "to find the end"),
            1u);
}

}  // namespace
}  // namespace quorvane_gui_bridge::browser
