/* Preloaded into a host to play a sandbox that refuses netlink sockets (a seccomp or AppArmor
 * profile that allows only the socket families an application is expected to use): socket with
 * AF_NETLINK fails with EACCES, so the kernel's socket diagnostics cannot be asked. Every other
 * socket of the process and its children goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

__attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
  if (domain == AF_NETLINK) {
    errno = EACCES;
    return -1;
  }
  int (*next)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  return next(domain, type, protocol);
}
