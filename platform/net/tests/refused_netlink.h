// For tests: while a RefusedNetlink lives, the kernel's socket diagnostics cannot be asked in
// this process. `Refused`: socket(AF_NETLINK, ...) fails with EACCES, as in a sandbox that
// allows only the socket families an application is expected to use. `Silent`: the socket is
// made and takes every request, but no answer ever comes. Every other socket works as usual.
// Link the test binary with net_refused_netlink.
#pragma once

namespace net::testing {

class RefusedNetlink {
 public:
  enum class Way { Refused, Silent };
  explicit RefusedNetlink(Way way = Way::Refused);
  ~RefusedNetlink();
  RefusedNetlink(const RefusedNetlink&) = delete;
  RefusedNetlink& operator=(const RefusedNetlink&) = delete;
};

}  // namespace net::testing
