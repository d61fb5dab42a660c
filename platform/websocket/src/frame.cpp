#include "websocket/frame.h"

#include <algorithm>
#include <cstring>

namespace websocket {

bool is_control(uint8_t opcode) { return (opcode & 0x8) != 0; }

bool is_known_opcode(uint8_t opcode) {
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
      return true;
  }
  return false;
}

std::optional<FrameHeader> decode_frame_header(std::span<const char> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  FrameHeader header;
  header.fin = (byte(0) & 0x80) != 0;
  header.reserved = static_cast<uint8_t>((byte(0) >> 4) & 0x7);
  header.opcode = byte(0) & 0x0F;
  header.masked = (byte(1) & 0x80) != 0;
  const uint8_t length7 = byte(1) & 0x7F;
  size_t length_bytes = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
  header.header_length = 2 + length_bytes + (header.masked ? 4 : 0);
  if (bytes.size() < header.header_length) return std::nullopt;
  if (length_bytes == 0) {
    header.payload_length = length7;
  } else {
    for (size_t i = 0; i < length_bytes; ++i) {
      header.payload_length = (header.payload_length << 8) | byte(2 + i);
    }
  }
  if (header.masked) {
    for (size_t i = 0; i < 4; ++i) header.mask[i] = byte(2 + length_bytes + i);
  }
  return header;
}

void apply_mask(std::span<char> payload, const std::array<uint8_t, 4>& mask) {
  // Eight bytes at a time: a client's message may be a mebibyte, unmasked on the thread that
  // serves it.
  std::array<uint8_t, 8> pattern{};
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = mask[k % 4];
  uint64_t word_mask = 0;
  std::memcpy(&word_mask, pattern.data(), sizeof word_mask);
  size_t i = 0;
  for (; i + sizeof word_mask <= payload.size(); i += sizeof word_mask) {
    uint64_t word = 0;
    std::memcpy(&word, payload.data() + i, sizeof word);
    word ^= word_mask;
    std::memcpy(payload.data() + i, &word, sizeof word);
  }
  for (; i < payload.size(); ++i) {
    payload[i] = static_cast<char>(static_cast<uint8_t>(payload[i]) ^ mask[i % 4]);
  }
}

size_t frame_size(size_t payload_length) {
  const size_t header = payload_length < 126 ? 2 : payload_length <= 0xFFFF ? 4 : 10;
  return header + payload_length;
}

size_t largest_payload(size_t frame_limit) {
  if (frame_limit < 2) return 0;
  if (frame_limit - 2 < 126) return frame_limit - 2;
  if (frame_limit - 4 <= 0xFFFF) return std::max<size_t>(125, frame_limit - 4);
  return std::max<size_t>(0xFFFF, frame_limit - 10);
}

void append_frame(std::string& out, Opcode opcode, std::string_view payload, bool fin) {
  out += static_cast<char>((fin ? 0x80 : 0x00) | static_cast<uint8_t>(opcode));
  const uint64_t length = payload.size();
  if (length < 126) {
    out += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
  }
  out += payload;
}

}  // namespace websocket
