// The opening handshake: which requests are upgrades, the owner's say on the target, the
// answers sent, and a handshake that arrives in pieces or is abandoned.
#include "websocket/handshake.h"

#include <gtest/gtest.h>

#include <string>

#include "client_frames.h"
#include "socket_pair.h"

namespace websocket {
namespace {

using testing::SocketPair;

constexpr Config kConfig{.max_message_size = 100,
                         .max_frame_size = 100,
                         .read_buffer_size = 64,
                         .write_buffer_size = 64,
                         .max_write_buffer_size = 1000,
                         .max_read_bytes = 1000,
                         .max_read_frames = 10};

constexpr std::string_view kHeaders =
    "Host: 127.0.0.1:9\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13";

TEST(UpgradeRequest, AcceptsWellFormedUpgradesOnly) {
  struct Case {
    std::string head;
    int status;  // 0: accepted
  };
  const std::string get = "GET /x?a=b HTTP/1.1\r\n";
  const std::string headers(kHeaders);
  auto without = [&](std::string_view line) {
    std::string h = headers;
    h.erase(h.find(line), line.size() + 2);
    return get + h;
  };
  const Case cases[] = {
      {get + headers, 0},
      {"GET /x HTTP/1.1\r\nhost: a\r\nupgrade: WebSocket\r\nconnection: upgrade\r\n"
       "sec-websocket-key: AAAAAAAAAAAAAAAAAAAAAA==\r\nsec-websocket-version: 13",
       0},
      {"POST /x HTTP/1.1\r\n" + headers, 405},
      {"GET /x HTTP/1.0\r\n" + headers, 400},
      {"GET /x\r\n" + headers, 400},
      {without("Host: 127.0.0.1:9"), 400},
      {without("Upgrade: websocket"), 400},
      {without("Connection: keep-alive, Upgrade"), 400},
      {without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="), 400},
      {without("Sec-WebSocket-Version: 13"), 426},
      {get + headers + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", 400},
      {get + "Sec-WebSocket-Key: c2hvcnQ=\r\n" +
           without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==").substr(get.size()),
       400},
      {get + headers + "\r\n folded", 400},
  };
  for (const Case& c : cases) {
    auto parsed = parse_upgrade_request(c.head);
    EXPECT_EQ(parsed.ok() ? 0 : parsed.error().status, c.status) << c.head;
  }
  EXPECT_EQ(parse_upgrade_request(get + headers)->target, "/x?a=b");
}

// Runs the handshake over `pair` until it is no longer in progress or `steps` ran out.
base::Result<std::optional<WebSocket>, Error> run(ServerHandshake& handshake, int steps = 1) {
  base::Result<std::optional<WebSocket>, Error> step = std::optional<WebSocket>();
  for (int i = 0; i < steps && step.ok() && !*step; ++i) step = handshake.advance();
  return step;
}

TEST(ServerHandshake, AnswersInPiecesAndHandsOverBytesThatCameWithTheRequest) {
  SocketPair pair;
  std::string seen_target;
  ServerHandshake handshake(std::move(pair.server), kConfig, [&](std::string_view target) {
    seen_target = target;
    return std::optional<Refusal>();
  });
  EXPECT_FALSE(*run(handshake));  // nothing has arrived
  pair.send("GET /any/path?token=t HTTP/1.1\r\n");
  EXPECT_FALSE(*run(handshake));
  // A client that does not wait for the answer: its first frame comes with the request.
  pair.send(std::string(kHeaders) + "\r\n\r\n" + testing::bytes_of("81 82 00 00 00 00 68 69"));
  auto done = run(handshake);
  ASSERT_TRUE(done.ok() && *done);
  EXPECT_EQ(seen_target, "/any/path?token=t");
  EXPECT_EQ(pair.received(),
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  auto message = (*done)->read();
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message->payload, "hi");
}

TEST(ServerHandshake, RefusalsAreAnsweredAndFailWithoutQuotingTheRequest) {
  SocketPair pair;
  ServerHandshake handshake(std::move(pair.server), kConfig, [](std::string_view) {
    return std::optional<Refusal>(Refusal{403, "Forbidden", "Invalid GUI token", {}});
  });
  pair.send("GET /?token=secret HTTP/1.1\r\n" + std::string(kHeaders) + "\r\n\r\n");
  auto refused = run(handshake);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "protocol error: handshake refused with HTTP 403 Forbidden");
  EXPECT_EQ(pair.received(),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 17\r\nConnection: close\r\n\r\nInvalid GUI token");

  SocketPair oversized;
  ServerHandshake flooded(std::move(oversized.server), kConfig,
                          [](std::string_view) { return std::optional<Refusal>(); });
  oversized.send("GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'x'));
  EXPECT_EQ(run(flooded, 10).error().text,
            "protocol error: handshake refused with HTTP 431 Request Header Fields Too Large");

  SocketPair abandoned;
  ServerHandshake left(std::move(abandoned.server), kConfig,
                       [](std::string_view) { return std::optional<Refusal>(); });
  abandoned.send("GET / HTTP/1.1\r\n");
  abandoned.peer.reset();
  auto gone = run(left);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::Closed);
  EXPECT_EQ(gone.error().text, "the connection ended during the handshake");
}

}  // namespace
}  // namespace websocket
