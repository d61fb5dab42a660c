// A connected pair of non-blocking stream sockets: the server end for the code under test,
// the peer end written and read by the test as the client.
#pragma once

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "net/unique_fd.h"

namespace websocket::testing {

struct SocketPair {
  net::UniqueFd server;
  net::UniqueFd peer;

  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    server = net::UniqueFd(fds[0]);
    peer = net::UniqueFd(fds[1]);
  }
  void send(std::string_view bytes) const {
    EXPECT_EQ(::send(peer.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What has arrived at the peer so far.
  std::string received() const {
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(peer.get(), buffer, sizeof buffer, 0)) > 0) out.append(buffer, n);
    return out;
  }
};

}  // namespace websocket::testing
