#include "quorvane_gui_bridge/src/bridge_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace quorvane_gui_bridge {

base::Result<std::string, std::error_code> new_bridge_token() {
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::err(std::error_code(errno, std::generic_category()));
    }
    filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC's variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) token += '-';
    token += kDigits[bytes[i] >> 4];
    token += kDigits[bytes[i] & 0x0F];
  }
  return token;
}

}  // namespace quorvane_gui_bridge
