// Base64 with the standard alphabet and padding (RFC 4648, section 4), as the WebSocket
// handshake's key and accept headers use it. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace websocket {

std::string base64_encode(std::span<const uint8_t> bytes);
// The decoded bytes; none for text that is not canonical padded base64 (a length that is
// not a multiple of 4, a character outside the alphabet, misplaced padding, or padding
// bits that are not zero).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace websocket
