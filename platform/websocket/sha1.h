// SHA-1 (RFC 3174), for the WebSocket opening handshake only: the accept key is the SHA-1 of
// the client's key and a fixed text. Not for anything that needs collision resistance.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace websocket {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(std::string_view bytes);

}  // namespace websocket
