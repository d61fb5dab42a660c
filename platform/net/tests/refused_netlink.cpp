#include "refused_netlink.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace {

// 0: netlink as the system has it; else the Way + 1 of the RefusedNetlink alive.
std::atomic<int> g_way{0};
// The latest stand-in for a silent netlink socket, whose requests are taken and never answered.
std::atomic<int> g_silent_fd{-1};

template <class Function>
Function next_of(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The test binary's own socket and sendto come before the C library's for every caller in the
// process.
extern "C" int socket(int domain, int type, int protocol) noexcept {
  static const auto next = next_of<int (*)(int, int, int)>("socket");
  const int way = g_way.load();
  if (domain != AF_NETLINK || way == 0) return next(domain, type, protocol);
  if (way == static_cast<int>(net::testing::RefusedNetlink::Way::Refused) + 1) {
    errno = EACCES;
    return -1;
  }
  // A datagram socket nothing ever writes to: a receive finds nothing.
  const int fd = next(AF_UNIX, SOCK_DGRAM | (type & (SOCK_CLOEXEC | SOCK_NONBLOCK)), 0);
  g_silent_fd.store(fd);
  return fd;
}

extern "C" ssize_t sendto(int fd, const void* bytes, size_t size, int flags, const sockaddr* to,
                          socklen_t to_size) {
  static const auto next =
      next_of<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  if (fd >= 0 && fd == g_silent_fd.load()) return static_cast<ssize_t>(size);
  return next(fd, bytes, size, flags, to, to_size);
}

namespace net::testing {

RefusedNetlink::RefusedNetlink(Way way) { g_way.store(static_cast<int>(way) + 1); }
RefusedNetlink::~RefusedNetlink() {
  g_way.store(0);
  g_silent_fd.store(-1);
}

}  // namespace net::testing
