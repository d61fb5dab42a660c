#include "net/unique_fd.h"

#include <unistd.h>

namespace net {

void UniqueFd::reset() {
  // Not retried on EINTR: on Linux the descriptor is released either way.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace net
