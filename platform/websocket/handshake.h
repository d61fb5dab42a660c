// The server side of the WebSocket opening handshake (RFC 6455, section 4.2) over an accepted
// non-blocking socket: read the HTTP upgrade request, check it, answer 101 with the accept key
// (or an HTTP error) and hand over a WebSocket. The owner decides on each request's target
// (path and query as sent) before it is accepted. Never waits: each step does what the
// socket allows and is resumed by the next. One thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/unique_fd.h"
#include "websocket/error.h"
#include "websocket/web_socket.h"

namespace websocket {

// An HTTP answer that refuses a request.
struct Refusal {
  int status = 400;
  std::string_view reason_phrase = "Bad Request";
  std::string body;
  std::string extra_headers;  // whole lines, each ending in CRLF
};

// A well-formed upgrade request, as far as the handshake needs it.
struct UpgradeRequest {
  std::string target;
  std::string key;  // Sec-WebSocket-Key
};

// Decides on a request's target: none accepts it.
using RequestCheck = std::function<std::optional<Refusal>(std::string_view target)>;

// The longest request head read before the request is refused.
inline constexpr size_t kMaxRequestHead = 16384;

// The request head (up to and without the blank line) as an upgrade request, or the answer
// that refuses it: a GET for HTTP/1.1 with Host, Upgrade: websocket, Connection: Upgrade,
// Sec-WebSocket-Version: 13 and a key of 16 bytes in base64.
base::Result<UpgradeRequest, Refusal> parse_upgrade_request(std::string_view head);

// The Sec-WebSocket-Accept value for a client's key.
std::string accept_key(std::string_view client_key);

class ServerHandshake {
 public:
  ServerHandshake(net::UniqueFd socket, Config config, RequestCheck check);
  ServerHandshake(ServerHandshake&&) noexcept = default;
  ServerHandshake& operator=(ServerHandshake&&) noexcept = default;

  // One step. None while the handshake goes on; the connection once the 101 answer is sent;
  // an error when it failed: the peer left (Closed), the socket failed (Io), or the request
  // was refused (Protocol, after the refusal was sent as far as the socket took it). The
  // error texts never quote the request.
  base::Result<std::optional<WebSocket>, Error> advance();

 private:
  base::Result<bool, Error> read_request();  // true once the head is complete
  void answer();
  base::Result<std::optional<WebSocket>, Error> write_answer();

  net::UniqueFd socket_;
  Config config_;
  RequestCheck check_;
  std::string in_;
  size_t head_size_ = 0;  // with the blank line; 0 while incomplete
  std::string answer_;    // the HTTP answer, once decided; sent up to answer_sent_
  size_t answer_sent_ = 0;
  std::optional<Error> refused_;
};

}  // namespace websocket
