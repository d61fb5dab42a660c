// The frame layout of RFC 6455 (section 5.2): header fields, the payload length in 7, 16 or
// 64 bits, the client's masking key. Frames this side writes are unmasked (the server
// role). Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace websocket {

enum class Opcode : uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// Control frames carry at most this many payload bytes and are never fragmented.
inline constexpr size_t kMaxControlPayload = 125;

struct FrameHeader {
  bool fin = true;
  uint8_t reserved = 0;  // RSV1..RSV3 as the low three bits
  uint8_t opcode = 0;    // as sent; may be a reserved value
  bool masked = false;
  std::array<uint8_t, 4> mask{};
  uint64_t payload_length = 0;
  size_t header_length = 0;  // bytes before the payload
};

bool is_control(uint8_t opcode);
bool is_known_opcode(uint8_t opcode);

// The header at the front of `bytes`, or none while it has not arrived completely.
std::optional<FrameHeader> decode_frame_header(std::span<const char> bytes);
// XORs the payload with the masking key, starting at the payload's first byte.
void apply_mask(std::span<char> payload, const std::array<uint8_t, 4>& mask);

// Header plus payload of an unmasked frame with `payload_length` bytes.
size_t frame_size(size_t payload_length);
// The largest payload whose whole frame takes at most `frame_limit` bytes (0 when none fits).
size_t largest_payload(size_t frame_limit);
// Appends one unmasked frame.
void append_frame(std::string& out, Opcode opcode, std::string_view payload, bool fin = true);

}  // namespace websocket
