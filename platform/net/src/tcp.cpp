#include "net/tcp.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

namespace net {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd new_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Why sock_diag could not be asked, in a few words and the system's text.
std::string failed(std::string_view what) {
  return std::string(what) + ": " + std::error_code(errno, std::generic_category()).message();
}

// For a connection between two loopback addresses: whether the peer's socket (on this machine)
// was closed or shut down for writing, asked of the kernel's socket diagnostics.
PeerState loopback_peer_state(int socket) {
  const auto unknown = [](std::string why) { return PeerState{PeerEnd::Unknown, std::move(why)}; };
  sockaddr_in local{};
  sockaddr_in remote{};
  socklen_t size = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return unknown(failed("the socket's address"));
  }
  // A stream on this machine outside TCP (a socket pair) shows its end as soon as it comes.
  if (local.sin_family == AF_UNIX) return {};
  size = sizeof remote;
  if (local.sin_family != AF_INET ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &size) != 0 ||
      remote.sin_family != AF_INET || (ntohl(remote.sin_addr.s_addr) >> 24) != 127) {
    return unknown("the peer's socket is not on this machine's IPv4 loopback");
  }
  UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag.valid()) return unknown(failed("netlink socket"));
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  // The peer's own address is this socket's remote one, and the other way round.
  message.request.id.idiag_sport = remote.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return unknown(failed("sock_diag request"));
  }
  // The kernel answers within the request.
  alignas(nlmsghdr) char answer[1024];
  const ssize_t got = ::recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
  if (got < 0) return unknown(failed("sock_diag answer"));
  const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
  if (got >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(reply, static_cast<size_t>(got)) &&
      reply->nlmsg_type == NLMSG_ERROR && reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
    return unknown("sock_diag: " + std::error_code(error, std::generic_category()).message());
  }
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(reply, static_cast<size_t>(got)) ||
      reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return unknown("sock_diag gave no description of the peer's socket");
  }
  switch (static_cast<const inet_diag_msg*>(NLMSG_DATA(reply))->idiag_state) {
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSING:
    case TCP_TIME_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSE:
      return {PeerEnd::Ended, {}};
    default:
      return {};
  }
}

}  // namespace

bool is_would_block(const std::error_code& error) {
  return error == std::errc::operation_would_block ||
         error == std::errc::resource_unavailable_try_again;
}

base::Result<UniqueFd, std::error_code> listen_loopback(uint16_t port) {
  UniqueFd socket = new_socket();
  if (!socket.valid()) return base::err(last_error());
  const sockaddr_in address = loopback(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return base::err(last_error());
  }
  if (::listen(socket.get(), SOMAXCONN) != 0) return base::err(last_error());
  return socket;
}

base::Result<uint16_t, std::error_code> local_port(int socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return base::err(last_error());
  }
  return ntohs(address.sin_port);
}

base::Result<UniqueFd, std::error_code> accept_connection(int listener) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return base::err(last_error());
  }
}

IoResult send_some(int socket, std::span<const char> bytes) {
  while (true) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (errno != EINTR) return base::err(last_error());
  }
}

IoResult receive_some(int socket, std::span<char> buffer) {
  while (true) {
    const ssize_t received = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (received >= 0) return static_cast<size_t>(received);
    if (errno != EINTR) return base::err(last_error());
  }
}

PeerState peer_state(int socket) {
  // The end of the stream shows here as soon as it arrives, not only once the bytes ahead
  // of it have been read.
  pollfd ended{socket, POLLRDHUP, 0};
  while (true) {
    const int ready = ::poll(&ended, 1, 0);
    if (ready > 0 && (ended.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      return {PeerEnd::Ended, {}};
    }
    if (ready >= 0) break;
    if (errno != EINTR) return {PeerEnd::Unknown, failed("poll")};
  }
  // A peer that closed while this side had not read what it sent before keeps its end in its
  // own send queue until this side reads enough to take it; on this machine its socket tells.
  // With nothing unread the end can still be on its way (a loaded machine delivers loopback
  // packets late), and its socket tells that too. Where it cannot be asked, an end with
  // nothing ahead of it shows here once it arrives: there is nothing to read ahead to find it.
  const bool unread = unread_bytes(socket) > 0;
  PeerState peer = loopback_peer_state(socket);
  if (!unread && peer.end == PeerEnd::Unknown) return {};
  return peer;
}

size_t unread_bytes(int socket) {
  int unread = 0;
  if (::ioctl(socket, FIONREAD, &unread) != 0 || unread < 0) return 0;
  return static_cast<size_t>(unread);
}

std::vector<bool> probe_loopback_ports(std::span<const uint16_t> ports,
                                       std::chrono::milliseconds timeout) {
  std::vector<bool> listening(ports.size(), false);
  std::vector<UniqueFd> probes(ports.size());
  std::vector<size_t> waiting;  // indices whose connect is still in progress
  for (size_t i = 0; i < ports.size(); ++i) {
    UniqueFd probe = new_socket();
    if (!probe.valid()) continue;
    const sockaddr_in address = loopback(ports[i]);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      listening[i] = true;
    } else if (errno == EINPROGRESS) {
      probes[i] = std::move(probe);
      waiting.push_back(i);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!waiting.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::vector<pollfd> fds;
    for (size_t i : waiting) fds.push_back(pollfd{probes[i].get(), POLLOUT, 0});
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    std::vector<size_t> still;
    for (size_t k = 0; k < waiting.size(); ++k) {
      const size_t i = waiting[k];
      if (fds[k].revents == 0) {
        still.push_back(i);
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      listening[i] =
          ::getsockopt(probes[i].get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
      probes[i].reset();
    }
    waiting.swap(still);
  }
  return listening;
}

}  // namespace net
