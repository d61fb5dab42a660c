#include "net/tcp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <optional>
#include <vector>

#include "refused_netlink.h"

namespace net {
namespace {

using namespace std::chrono_literals;

// A loopback port where nothing listens: one the system just handed out and took back.
uint16_t closed_port() {
  auto listener = listen_loopback();
  EXPECT_TRUE(listener.ok());
  return *local_port(listener->get());
}

TEST(LoopbackTcp, ListenerAcceptsWithoutBlockingAndProbesTellListenersFromClosedPorts) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener.ok());
  const uint16_t port = *local_port(listener->get());
  EXPECT_NE(port, 0);
  auto nothing = accept_connection(listener->get());
  ASSERT_FALSE(nothing.ok());
  EXPECT_TRUE(is_would_block(nothing.error()));

  const std::array<uint16_t, 3> ports = {closed_port(), port, closed_port()};
  EXPECT_EQ(probe_loopback_ports(ports, 100ms), (std::vector<bool>{false, true, false}));

  // The probe was an ordinary connection, closed at once: the listener sees it end.
  auto probe = accept_connection(listener->get());
  ASSERT_TRUE(probe.ok());
  pollfd readable{probe->get(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, -1), 1);
  std::array<char, 8> buffer{};
  EXPECT_EQ(receive_some(probe->get(), buffer).value_or(99), 0u);
  // Sending into it ends in an error value (the peer resets), never in SIGPIPE.
  IoResult sent = size_t{0};
  while (sent.ok()) {
    pollfd writable{probe->get(), POLLOUT, 0};
    ASSERT_EQ(::poll(&writable, 1, -1), 1);
    sent = send_some(probe->get(), std::span<const char>("x", 1));
  }
  EXPECT_TRUE(sent.error() == std::errc::broken_pipe || sent.error() == std::errc::connection_reset)
      << sent.error().message();
}

TEST(LoopbackTcp, PeerEndIsSeenAheadOfTheBytesItSentBefore) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener.ok());
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*local_port(listener->get()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  pollfd waiting{listener->get(), POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, -1), 1);
  auto server = accept_connection(listener->get());
  ASSERT_TRUE(server.ok());

  ASSERT_EQ(send_some(client.get(), std::span<const char>("unread", 6)).value_or(0), 6u);
  pollfd readable{server->get(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, -1), 1);
  EXPECT_EQ(peer_state(server->get()).end, PeerEnd::Open);  // bytes waiting are no end

  client.reset();
  pollfd ended{server->get(), POLLRDHUP, 0};
  ASSERT_EQ(::poll(&ended, 1, -1), 1);
  EXPECT_EQ(peer_state(server->get()).end, PeerEnd::Ended);
  std::array<char, 8> buffer{};
  EXPECT_EQ(receive_some(server->get(), buffer).value_or(0), 6u);  // still there to read
}

// A peer that streamed until neither side's buffer took more, then closed: its end waits in
// its own send queue behind what this side has not read, so nothing of it arrives here; it is
// an end all the same, which the kernel's socket diagnostics tell. The same backlog from a peer
// still there is none. Where netlink sockets are refused or never answer, nothing tells either
// way, and the reason says which.
TEST(LoopbackTcp, PeerEndIsSeenWhenItIsQueuedBehindAFullBacklog) {
  using Way = testing::RefusedNetlink::Way;
  const struct {
    const char* name;
    std::optional<Way> netlink;
    PeerEnd open;
    PeerEnd closed;
    const char* unknown_because;
  } cases[] = {
      {"netlink", std::nullopt, PeerEnd::Open, PeerEnd::Ended, ""},
      {"netlink refused", Way::Refused, PeerEnd::Unknown, PeerEnd::Unknown,
       "netlink socket: Permission denied"},
      {"netlink silent", Way::Silent, PeerEnd::Unknown, PeerEnd::Unknown,
       "sock_diag answer: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::RefusedNetlink> no_netlink;
    if (c.netlink) no_netlink.emplace(*c.netlink);
    auto listener = listen_loopback();
    ASSERT_TRUE(listener.ok());
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = [&] {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(*local_port(listener->get()));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return a;
    }();
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    pollfd waiting{listener->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, -1), 1);
    auto server = accept_connection(listener->get());
    ASSERT_TRUE(server.ok());

    ::fcntl(client.get(), F_SETFL, O_NONBLOCK);
    const std::vector<char> chunk(64 << 10, 'x');
    while (send_some(client.get(), chunk).ok()) {
    }
    const PeerState open = peer_state(server->get());
    client.reset();
    const PeerState closed = peer_state(server->get());
    EXPECT_EQ(open.end, c.open);
    EXPECT_EQ(closed.end, c.closed);
    EXPECT_EQ(open.unknown_because, c.unknown_because);
  }
}

}  // namespace
}  // namespace net
