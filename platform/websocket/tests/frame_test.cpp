// Reading and writing frames on a connection whose handshake is done: the framing examples of
// RFC 6455 (section 5.7), the protocol faults a client may commit, the size limits applied
// at the frame header, the work one read may do, the answers to pings and close frames, and
// the write buffer's maximum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_frames.h"
#include "socket_pair.h"
#include "websocket/frame.h"
#include "websocket/web_socket.h"

namespace websocket {
namespace {

using testing::bytes_of;
using testing::client_frame;
using testing::SocketPair;

constexpr Config kConfig{.max_message_size = 16,
                         .max_frame_size = 20,
                         .read_buffer_size = 7,  // small: frames arrive over several receives
                         .write_buffer_size = 1000,
                         .max_write_buffer_size = 40,
                         .accept_unmasked_frames = false,
                         .max_read_bytes = 1000,
                         .max_read_frames = 100};

Config long_messages() {
  Config config = kConfig;
  config.max_message_size = config.max_frame_size = 100;
  return config;
}
const Config kLongMessages = long_messages();

std::string describe(const base::Result<Message, Error>& read) {
  if (!read.ok()) return "error: " + read.error().text;
  const char* kinds[] = {"text", "binary", "ping", "pong", "close"};
  std::string out = std::string(kinds[static_cast<int>(read->kind)]) + " " + read->payload;
  if (read->close_code) out += " code " + std::to_string(*read->close_code);
  return out;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Everything the socket reads from `input` until it would block or fails.
std::vector<std::string> read_all(std::string_view input, std::string* answered = nullptr,
                                  const Config& config = kConfig) {
  SocketPair pair;
  pair.send(input);
  WebSocket socket(std::move(pair.server), config);
  std::vector<std::string> out;
  while (true) {
    auto read = socket.read();
    if (!read.ok() && read.error().kind == ErrorKind::WouldBlock) break;
    out.push_back(describe(read));
    if (!read.ok()) break;
  }
  (void)socket.flush();
  if (answered != nullptr) *answered = pair.received();
  return out;
}

TEST(WebSocketFrames, ReadsTheExamplesOfRfc6455) {
  // A single masked "Hello", then the same text in two fragments around a ping.
  std::string answered;
  EXPECT_EQ(read_all(bytes_of("81 85 37 fa 21 3d 7f 9f 4d 51 58") + client_frame(0x01, "Hel") +
                         client_frame(0x89, "Hello") + client_frame(0x80, "lo") +
                         client_frame(0x8A, "pong") + client_frame(0x82, "\x01\x02"),
                     &answered),
            (std::vector<std::string>{"text Hello", "ping Hello", "text Hello", "pong pong",
                                      "binary \x01\x02"}));
  EXPECT_EQ(answered, bytes_of("8a 05 48 65 6c 6c 6f"));  // the unmasked pong of the RFC

  // Longer payloads are unmasked whole, in one frame or in fragments.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(read_all(client_frame(0x81, text), nullptr, kLongMessages),
            std::vector<std::string>{"text " + text});
  EXPECT_EQ(read_all(client_frame(0x01, text.substr(0, 13)) + client_frame(0x80, text.substr(13)),
                     nullptr, kLongMessages),
            std::vector<std::string>{"text " + text});
}

TEST(WebSocketFrames, ClientFaultsEndTheConnection) {
  struct Case {
    std::string input;
    const char* outcome;
  };
  const Case cases[] = {
      {bytes_of("81 05 48 65 6c 6c 6f"), "error: protocol error: unmasked frame from the client"},
      {client_frame(0xC1, "a"), "error: protocol error: reserved bits set"},
      {client_frame(0x83, "a"), "error: protocol error: unknown opcode 3"},
      {client_frame(0x09, "a"), "error: protocol error: fragmented control frame"},
      {client_frame(0x89, std::string(126, 'p')),
       "error: protocol error: control frame longer than 125 bytes"},
      {client_frame(0x80, "a"),
       "error: protocol error: continuation frame without a message to continue"},
      {client_frame(0x01, "a") + client_frame(0x81, "b"),
       "error: protocol error: new message before the fragmented one ended"},
      {client_frame(0x81, "\xC3\x28"), "error: protocol error: text message is not valid UTF-8"},
      {client_frame(0x88, "\x03"), "error: protocol error: close frame of one byte"},
      // Limits are applied at the header: no payload follows these.
      {bytes_of("81 95 37 fa 21 3d"), "error: frame too long: 21 > 20"},
      {bytes_of("81 ff 00 00 00 00 01 00 00 00 37 fa 21 3d"),
       "error: frame too long: 16777216 > 20"},
      {client_frame(0x01, std::string(10, 'a')) + bytes_of("80 87 37 fa 21 3d"),
       "error: message too long: 17 > 16"},
      // Empty fragments that never end the message reach the limit too.
      {client_frame(0x01, "a") + repeated(client_frame(0x00, ""), 16),
       "error: message too long: 17 > 16"},
      {"", "error: the peer ended the connection without a close frame"},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    pair.send(c.input);
    ::shutdown(pair.peer.get(), SHUT_WR);
    WebSocket socket(std::move(pair.server), kConfig);
    auto read = socket.read();
    EXPECT_EQ(describe(read), c.outcome);
    EXPECT_EQ(describe(socket.read()), "error: the connection is already closed") << c.outcome;
  }
  // The largest message passes, in one frame or in several.
  EXPECT_EQ(read_all(client_frame(0x81, std::string(16, 'm'))),
            std::vector<std::string>{"text " + std::string(16, 'm')});
  EXPECT_EQ(
      read_all(client_frame(0x01, std::string(10, 'm')) + client_frame(0x80, std::string(6, 'm'))),
      std::vector<std::string>{"text " + std::string(16, 'm')});
  EXPECT_EQ(read_all(client_frame(0x01, std::string(16, 'm')) + client_frame(0x80, "")),
            std::vector<std::string>{"text " + std::string(16, 'm')});
}

TEST(WebSocketFrames, OneReadDoesBoundedWorkAndTheNextGoesOnWithoutNewBytes) {
  Config config = kConfig;
  config.max_read_frames = 4;
  config.max_read_bytes = 14;  // two receives of 7
  SocketPair pair;
  // 2 + 10 + 1 frames of one message, then a message of 16 bytes in one frame of 22.
  pair.send(client_frame(0x01, "a") + client_frame(0x00, "b") +
            repeated(client_frame(0x00, ""), 10) + client_frame(0x80, "c") +
            client_frame(0x81, std::string(16, 'm')));
  WebSocket socket(std::move(pair.server), config);
  std::vector<std::string> messages;
  int reads = 0;
  while (messages.size() < 2 && reads < 100) {
    ++reads;
    auto read = socket.read();
    if (!read.ok() && read.error().kind == ErrorKind::WouldBlock) continue;
    messages.push_back(describe(read));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"text abc", "text " + std::string(16, 'm')}));
  // 14 frames at 4 a read, or 81 + 22 bytes at 14 a read, whichever is slower.
  EXPECT_GE(reads, 8);
}

TEST(WebSocketFrames, CloseFrameIsAnsweredAndEndsReading) {
  std::string answered;
  EXPECT_EQ(
      read_all(client_frame(0x88,
                            "\x03\xE8"
                            "bye") +
                   client_frame(0x81, "late"),
               &answered),
      (std::vector<std::string>{"close bye code 1000", "error: the connection is already closed"}));
  EXPECT_EQ(answered, bytes_of("88 02 03 e8"));

  // A code the peer may not send is answered with 1002, never echoed; none is answered with
  // none; a reason that is not UTF-8 text with 1007.
  struct Case {
    std::string payload;
    const char* outcome;
    const char* answer;
  };
  const Case cases[] = {
      {"", "close ", "88 00"},
      {bytes_of("03 e9"), "close  code 1001", "88 02 03 e9"},
      {bytes_of("03 f6"), "close  code 1014", "88 02 03 f6"},
      {bytes_of("0b b8"), "close  code 3000", "88 02 0b b8"},
      {bytes_of("13 87"), "close  code 4999", "88 02 13 87"},
      {bytes_of("00 00"), "error: protocol error: close code 0 is not allowed", "88 02 03 ea"},
      {bytes_of("03 e7"), "error: protocol error: close code 999 is not allowed", "88 02 03 ea"},
      {bytes_of("03 ec"), "error: protocol error: close code 1004 is not allowed", "88 02 03 ea"},
      {bytes_of("03 ed"), "error: protocol error: close code 1005 is not allowed", "88 02 03 ea"},
      {bytes_of("03 ee"), "error: protocol error: close code 1006 is not allowed", "88 02 03 ea"},
      {bytes_of("03 f7"), "error: protocol error: close code 1015 is not allowed", "88 02 03 ea"},
      {bytes_of("0b b7"), "error: protocol error: close code 2999 is not allowed", "88 02 03 ea"},
      {bytes_of("13 88"), "error: protocol error: close code 5000 is not allowed", "88 02 03 ea"},
      {bytes_of("ff ff"), "error: protocol error: close code 65535 is not allowed", "88 02 03 ea"},
      {"\x03", "error: protocol error: close frame of one byte", "88 02 03 ea"},
      // A reason that is not UTF-8 is invalid data, whatever the code.
      {bytes_of("03 e8") + "ok \xC3\x28", "error: protocol error: close reason is not valid UTF-8",
       "88 02 03 ef"},
      {bytes_of("0f a1 ed a0 80"), "error: protocol error: close reason is not valid UTF-8",
       "88 02 03 ef"},
      {bytes_of("03 e8") + "caf\xC3\xA9", "close caf\xC3\xA9 code 1000", "88 02 03 e8"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> read = read_all(client_frame(0x88, c.payload), &answered);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0], c.outcome);
    EXPECT_EQ(answered, bytes_of(c.answer)) << c.outcome;
  }
}

TEST(WebSocketFrames, WritesBufferUpToTheMaximumAndFlushSendsThem) {
  SocketPair pair;
  WebSocket socket(std::move(pair.server), kConfig);
  ASSERT_TRUE(socket.write_text("Hello").ok());
  ASSERT_TRUE(socket.write_text(std::string(31, 'x')).ok());  // 7 + 33 = the maximum of 40
  EXPECT_EQ(socket.buffered(), 40u);
  auto full = socket.write_text("");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().kind, ErrorKind::WriteBufferFull);
  EXPECT_EQ(socket.buffered(), 40u);  // nothing of it was buffered
  ASSERT_TRUE(socket.flush().ok());
  EXPECT_EQ(pair.received(), bytes_of("81 05 48 65 6c 6c 6f 81 1f") + std::string(31, 'x'));

  ASSERT_TRUE(socket.close(4001, "busy").ok());
  EXPECT_EQ(socket.write_text("x").error().kind, ErrorKind::AlreadyClosed);
  ASSERT_TRUE(socket.flush().ok());
  EXPECT_EQ(pair.received(), bytes_of("88 06 0f a1 62 75 73 79"));
}

TEST(WebSocketFrames, FrameSizesAndTheLargestPayloadForALimit) {
  EXPECT_EQ(frame_size(125), 127u);
  EXPECT_EQ(frame_size(126), 130u);
  EXPECT_EQ(frame_size(65535), 65539u);
  EXPECT_EQ(frame_size(65536), 65546u);
  for (size_t limit : {2u, 127u, 128u, 129u, 130u, 65539u, 65540u, 65545u, 65546u, 2097152u}) {
    const size_t payload = largest_payload(limit);
    EXPECT_LE(frame_size(payload), limit) << limit;
    EXPECT_GT(frame_size(payload + 1), limit) << limit;
  }
  std::string frame;
  append_frame(frame, Opcode::Binary, std::string(256, 'b'));
  EXPECT_EQ(frame.substr(0, 4), bytes_of("82 7e 01 00"));
  frame.clear();
  append_frame(frame, Opcode::Binary, std::string(65536, 'b'));
  EXPECT_EQ(frame.substr(0, 10), bytes_of("82 7f 00 00 00 00 00 01 00 00"));
}

}  // namespace
}  // namespace websocket
