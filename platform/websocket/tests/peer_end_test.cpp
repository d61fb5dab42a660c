// The end of a peer that closed behind a backlog this side has not read: asked of the kernel,
// or, where netlink sockets are refused or never answer, found by reading ahead in bounded
// pieces, while what is read ahead still reaches the reader whole and in order, up to a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <utility>

#include "client_frames.h"
#include "net/tcp.h"
#include "refused_netlink.h"
#include "websocket/web_socket.h"

namespace websocket {
namespace {

using testing::client_frame;

// A loopback connection: the server end for the WebSocket, the client end for the test.
struct Loopback {
  net::UniqueFd server;
  net::UniqueFd client;

  Loopback() {
    auto listener = net::listen_loopback();
    EXPECT_TRUE(listener.ok());
    client = net::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*net::local_port(listener->get()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    pollfd waiting{listener->get(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, -1), 1);
    auto accepted = net::accept_connection(listener->get());
    EXPECT_TRUE(accepted.ok());
    server = std::move(*accepted);
    ::fcntl(client.get(), F_SETFL, O_NONBLOCK);
  }
  // Sends what the socket takes of `bytes`, from `*at` on; whether it took all.
  bool send_from(const std::string& bytes, size_t* at) const {
    while (*at < bytes.size()) {
      auto sent = net::send_some(client.get(), std::span(bytes).subspan(*at));
      if (!sent.ok()) return false;
      *at += *sent;
    }
    return true;
  }
};

// Bytes waiting in the kernel to be read from `socket`.
size_t unread(int socket) {
  int unread = 0;
  EXPECT_EQ(::ioctl(socket, FIONREAD, &unread), 0);
  return static_cast<size_t>(unread);
}

constexpr Config kConfig{
    .max_message_size = 1 << 20,
    .max_frame_size = 1 << 20,
    .read_buffer_size = 16 << 10,
    .write_buffer_size = 16 << 10,
    .max_write_buffer_size = 64 << 10,
    .accept_unmasked_frames = false,
    .max_read_bytes = 64 << 10,
    .max_read_frames = 64,
    .max_read_ahead = 16 << 20,
};

// Empty fragments of an unfinished message until neither socket takes more, then the end.
TEST(PeerEnd, AnEndBehindAFullBacklogIsToldByTheKernelOrFoundByReadingAhead) {
  using Way = net::testing::RefusedNetlink::Way;
  const struct {
    const char* name;
    std::optional<Way> netlink;
    std::optional<std::string> read_ahead_because;
  } cases[] = {
      {"netlink", std::nullopt, std::nullopt},
      {"netlink refused", Way::Refused, "netlink socket: Permission denied"},
      {"netlink silent", Way::Silent, "sock_diag answer: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<net::testing::RefusedNetlink> no_netlink;
    if (c.netlink) no_netlink.emplace(*c.netlink);
    Loopback connection;
    WebSocket socket(std::move(connection.server), kConfig);
    std::string fragments;
    for (int i = 0; i < 4096; ++i) fragments += client_frame(0x00, "");
    std::string stream = client_frame(0x01, "{") + fragments;
    size_t sent = 0;
    size_t at = 0;
    while (connection.send_from(stream, &at)) {
      sent += stream.size();
      stream = fragments;
      at = 0;
    }
    sent += at;

    const PeerEndCheck open = socket.check_peer_end();
    EXPECT_FALSE(open.end.has_value()) << open.end->text;
    EXPECT_EQ(open.read_ahead_because, c.read_ahead_because);
    connection.client.reset();
    // One piece a check: the end is met within the checks it takes to read everything sent.
    const size_t most_checks = c.netlink ? sent / kConfig.max_read_bytes + 2 : 1;
    size_t checks = 0;
    PeerEndCheck closed;
    while (!closed.end && checks < most_checks) {
      closed = socket.check_peer_end();
      ++checks;
    }
    ASSERT_TRUE(closed.end.has_value()) << checks << " checks, " << sent << " bytes sent";
    EXPECT_EQ(closed.end->kind, ErrorKind::Closed) << closed.end->text;
    // Whatever was read ahead is still read as frames: the unfinished message, then the end.
    base::Result<Message, Error> read = socket.read();
    while (read.ok() || read.error().kind == ErrorKind::WouldBlock) read = socket.read();
    EXPECT_EQ(read.error().kind, ErrorKind::Closed) << read.error().text;
  }
}

// A peer still there with a backlog the socket reads ahead: every message arrives whole and in
// order; one that keeps more coming ahead of the reads than the bound ends the connection, and
// no more than the bound is taken from the kernel.
TEST(PeerEnd, ReadingAheadKeepsALivePeersMessagesWholeAndInOrderUpToItsBound) {
  for (const size_t bound : {kConfig.max_read_ahead, size_t{48} << 10}) {
    SCOPED_TRACE(bound);
    net::testing::RefusedNetlink no_netlink;
    Loopback connection;
    Config config = kConfig;
    config.max_read_ahead = bound;
    const int server = connection.server.get();
    WebSocket socket(std::move(connection.server), config);
    const auto text = [](int n) { return "message " + std::to_string(n) + std::string(900, '.'); };
    int sent = 0;
    std::string frame = client_frame(0x81, text(0));
    size_t at = 0;
    while (connection.send_from(frame, &at)) {
      frame = client_frame(0x81, text(++sent));
      at = 0;
    }
    ASSERT_GT(sent * frame.size(), size_t{48} << 11);

    std::optional<Error> end;
    for (int i = 0; i < 8 && !end; ++i) end = socket.check_peer_end().end;
    if (bound < kConfig.max_read_ahead) {
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->kind, ErrorKind::Capacity);
      EXPECT_EQ(end->text, "the peer sent more than 49152 bytes ahead of the frames read");
      EXPECT_GT(unread(server), 0u);  // the rest waits in the kernel
      continue;
    }
    EXPECT_FALSE(end.has_value()) << end->text;
    // The messages sent whole, and the one the socket took only part of.
    int got = 0;
    while (got <= sent) {
      end = socket.check_peer_end().end;
      ASSERT_FALSE(end.has_value()) << end->text;
      auto message = socket.read();
      if (!message.ok()) {
        ASSERT_EQ(message.error().kind, ErrorKind::WouldBlock) << message.error().text;
        // The frame cut short when the socket took no more goes on.
        connection.send_from(frame, &at);
        continue;
      }
      ASSERT_EQ(message->payload, text(got));
      ++got;
    }
  }
}

}  // namespace
}  // namespace websocket
