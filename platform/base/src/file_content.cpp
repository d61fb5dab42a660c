#include "base/file_content.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace base {

Result<bool, std::error_code> file_holds_exactly(int fd, std::string_view bytes) {
  std::array<char, 64 * 1024> piece;
  size_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) return at == bytes.size();
    const auto got = static_cast<size_t>(n);
    if (got > bytes.size() - at || std::memcmp(piece.data(), bytes.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
}

}  // namespace base
