// What a WebSocket client puts on the wire, for tests that play the client byte by byte:
// masked frames (with the masking key of RFC 6455's examples) and bytes written in hex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "websocket/frame.h"

namespace websocket::testing {

// Bytes written as hexadecimal pairs, spaces allowed: "81 05 48".
inline std::string bytes_of(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// A masked client frame (the mask of the RFC's examples).
inline std::string client_frame(uint8_t first_byte, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(first_byte);
  const std::array<uint8_t, 4> mask = {0x37, 0xfa, 0x21, 0x3d};
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
  }
  for (uint8_t m : mask) frame += static_cast<char>(m);
  std::string masked(payload);
  apply_mask(masked, mask);
  return frame + masked;
}

}  // namespace websocket::testing
