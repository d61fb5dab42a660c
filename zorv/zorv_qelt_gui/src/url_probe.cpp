#include "zorv_qelt_gui/url_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "sylk/uri.h"

namespace zorv_qelt_gui {

namespace {

struct Address {
  sockaddr_storage storage{};
  socklen_t size = 0;
  std::string text;  // "127.0.0.1:5173", "[::1]:5173"
};

Address ipv4(const in_addr& ip, uint16_t port) {
  Address a;
  auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  sin->sin_addr = ip;
  a.size = sizeof(sockaddr_in);
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &ip, buffer, sizeof buffer);
  a.text = fmt::format("{}:{}", buffer, port);
  return a;
}

Address ipv6(const in6_addr& ip, uint16_t port) {
  Address a;
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(port);
  sin6->sin6_addr = ip;
  a.size = sizeof(sockaddr_in6);
  char buffer[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &ip, buffer, sizeof buffer);
  a.text = fmt::format("[{}]:{}", buffer, port);
  return a;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Connects to `address` within `timeout`; empty on success, else the system's error text.
std::string try_connect(const Address& address, std::chrono::milliseconds timeout) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  std::string error;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) != 0) {
    if (errno != EINPROGRESS) {
      error = std::strerror(errno);
    } else {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
      if (ready == 0) {
        error = "connection timed out";
      } else if (ready < 0) {
        error = std::strerror(errno);
      } else {
        int so_error = 0;
        socklen_t size = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size);
        if (so_error != 0) error = std::strerror(so_error);
      }
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

std::optional<UrlProbeFailure> probe_url(std::string_view url, std::chrono::milliseconds budget) {
  const auto parts = sylk::split_uri(url);
  if (!parts) {
    return UrlProbeFailure{std::string(url),
                           fmt::format("URL parse failed: {}", sylk::uri_failure(url))};
  }
  const std::string scheme = lower(parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (parts->host.empty()) return UrlProbeFailure{std::string(url), "URL has no host"};
  const uint16_t port = parts->port.value_or(scheme == "http" ? 80 : 443);

  std::vector<Address> addresses;
  std::string host_text;
  in_addr v4{};
  in6_addr v6{};
  const std::string host = lower(parts->host);
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    addresses.push_back(ipv4(v4, port));
    char buffer[INET_ADDRSTRLEN] = {};
    host_text = ::inet_ntop(AF_INET, &v4, buffer, sizeof buffer);
  } else if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
             ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1) {
    addresses.push_back(ipv6(v6, port));
    char buffer[INET6_ADDRSTRLEN] = {};
    host_text = fmt::format("[{}]", ::inet_ntop(AF_INET6, &v6, buffer, sizeof buffer));
  } else if (host == "localhost") {
    ::inet_pton(AF_INET, "127.0.0.1", &v4);
    addresses.push_back(ipv4(v4, port));
    addresses.push_back(ipv6(in6addr_loopback, port));
    host_text = host;
  } else {
    return std::nullopt;  // remote servers are not probed
  }

  std::vector<std::string> errors;
  const auto start = std::chrono::steady_clock::now();
  for (const Address& address : addresses) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (spent >= budget) {
      errors.push_back(fmt::format("{}: probe timeout elapsed", address.text));
      break;
    }
    std::string error = try_connect(address, budget - spent);
    if (error.empty()) return std::nullopt;
    errors.push_back(fmt::format("{}: {}", address.text, error));
  }
  return UrlProbeFailure{fmt::format("{}:{}", host_text, port), fmt::format("{}", fmt::join(errors, "; "))};
}

}  // namespace zorv_qelt_gui
