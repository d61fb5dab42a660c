// What a WebSocket operation ends with when it does not succeed, with the display texts used
// in log lines. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace websocket {

enum class ErrorKind : uint8_t {
  WouldBlock,       // the socket has nothing more now; try again later
  WriteBufferFull,  // the frame does not fit below the write buffer's maximum; nothing buffered
  Closed,           // the peer ended the connection: with its close frame or at end of stream
  AlreadyClosed,    // the connection was used after it ended
  Io,               // the socket failed
  Protocol,         // the peer broke the protocol (also a refused handshake request)
  Capacity,         // a message or frame larger than the configured maximum
};

struct Error {
  ErrorKind kind;
  std::string text;  // the display text

  static Error would_block() { return {ErrorKind::WouldBlock, "operation would block"}; }
  static Error io(const std::error_code& error) {
    return {ErrorKind::Io, "I/O error: " + error.message()};
  }
  static Error protocol(std::string detail) {
    return {ErrorKind::Protocol, "protocol error: " + std::move(detail)};
  }
};

}  // namespace websocket
