#include "websocket/handshake.h"

#include <sys/socket.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "net/tcp.h"
#include "websocket/base64.h"
#include "websocket/sha1.h"

namespace websocket {
namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr size_t kReadChunk = 4096;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// True when a comma-separated header value lists `token` (case-insensitive).
bool lists_token(std::string_view value, std::string_view token) {
  while (true) {
    const size_t comma = value.find(',');
    if (equals_ignoring_case(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

Refusal bad_request(std::string body) { return Refusal{400, "Bad Request", std::move(body), {}}; }

std::string http_answer(const Refusal& refusal) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\n{}Content-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      refusal.status, refusal.reason_phrase, refusal.extra_headers, refusal.body.size(),
      refusal.body);
}

}  // namespace

std::string accept_key(std::string_view client_key) {
  const Sha1Digest digest = sha1(std::string(client_key) + std::string(kAcceptGuid));
  return base64_encode(digest);
}

base::Result<UpgradeRequest, Refusal> parse_upgrade_request(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    lines.push_back(head.substr(0, end));
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 2);
  }
  if (lines.empty()) return base::err(bad_request("Empty request"));

  const std::string_view request_line = lines[0];
  const size_t first_space = request_line.find(' ');
  const size_t last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) {
    return base::err(bad_request("Malformed request line"));
  }
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = request_line.substr(last_space + 1);
  if (method != "GET")
    return base::err(Refusal{405, "Method Not Allowed", "Only GET", "Allow: GET\r\n"});
  if (version != "HTTP/1.1") return base::err(bad_request("HTTP/1.1 required"));
  if (target.empty() || target.find(' ') != std::string_view::npos) {
    return base::err(bad_request("Malformed request line"));
  }

  bool host = false;
  bool upgrade = false;
  bool connection = false;
  std::optional<std::string_view> ws_version;
  std::optional<std::string_view> key;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' ||
        trim(line.substr(0, colon)).size() != colon) {
      return base::err(bad_request("Malformed header line"));
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Host")) {
      host = true;
    } else if (equals_ignoring_case(name, "Upgrade")) {
      upgrade = upgrade || lists_token(value, "websocket");
    } else if (equals_ignoring_case(name, "Connection")) {
      connection = connection || lists_token(value, "Upgrade");
    } else if (equals_ignoring_case(name, "Sec-WebSocket-Version")) {
      if (ws_version) return base::err(bad_request("Repeated Sec-WebSocket-Version"));
      ws_version = value;
    } else if (equals_ignoring_case(name, "Sec-WebSocket-Key")) {
      if (key) return base::err(bad_request("Repeated Sec-WebSocket-Key"));
      key = value;
    }
  }
  if (!host) return base::err(bad_request("Missing Host"));
  if (!upgrade) return base::err(bad_request("Missing Upgrade: websocket"));
  if (!connection) return base::err(bad_request("Missing Connection: Upgrade"));
  if (ws_version != "13") {
    return base::err(Refusal{426, "Upgrade Required", "Unsupported WebSocket version",
                             "Sec-WebSocket-Version: 13\r\n"});
  }
  const std::optional<std::string> key_bytes = key ? base64_decode(*key) : std::nullopt;
  if (!key_bytes || key_bytes->size() != 16) {
    return base::err(bad_request("Invalid Sec-WebSocket-Key"));
  }
  return UpgradeRequest{std::string(target), std::string(*key)};
}

ServerHandshake::ServerHandshake(net::UniqueFd socket, Config config, RequestCheck check)
    : socket_(std::move(socket)), config_(config), check_(std::move(check)) {}

base::Result<std::optional<WebSocket>, Error> ServerHandshake::advance() {
  if (answer_.empty()) {
    auto complete = read_request();
    if (!complete.ok()) return base::err(std::move(complete).error());
    if (!*complete) return std::optional<WebSocket>();
    answer();
  }
  return write_answer();
}

base::Result<bool, Error> ServerHandshake::read_request() {
  while (true) {
    const size_t old_size = in_.size();
    in_.resize(old_size + kReadChunk);
    net::IoResult received =
        net::receive_some(socket_.get(), std::span<char>(in_.data() + old_size, kReadChunk));
    in_.resize(old_size + (received.ok() ? *received : 0));
    if (!received.ok()) {
      if (net::is_would_block(received.error())) return false;
      return base::err(Error::io(received.error()));
    }
    if (*received == 0) {
      return base::err(Error{ErrorKind::Closed, "the connection ended during the handshake"});
    }
    const size_t from = old_size >= kHeadEnd.size() ? old_size - (kHeadEnd.size() - 1) : 0;
    const size_t end = in_.find(kHeadEnd, from);
    if (end != std::string::npos) {
      head_size_ = end + kHeadEnd.size();
      return true;
    }
    // Too long for a request head: decided on as a malformed request.
    if (in_.size() > kMaxRequestHead) return true;
  }
}

void ServerHandshake::answer() {
  base::Result<UpgradeRequest, Refusal> request =
      head_size_ == 0 ? base::Result<UpgradeRequest, Refusal>(
                            base::err(Refusal{431, "Request Header Fields Too Large", "", {}}))
                      : parse_upgrade_request(std::string_view(in_).substr(0, head_size_ - 4));
  if (request.ok()) {
    if (std::optional<Refusal> refusal = check_(request->target)) request = base::err(*refusal);
  }
  if (!request.ok()) {
    const Refusal& refusal = request.error();
    answer_ = http_answer(refusal);
    refused_ = Error::protocol(
        fmt::format("handshake refused with HTTP {} {}", refusal.status, refusal.reason_phrase));
    return;
  }
  answer_ = fmt::format(
      "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Accept: {}\r\n\r\n",
      accept_key(request->key));
}

base::Result<std::optional<WebSocket>, Error> ServerHandshake::write_answer() {
  while (answer_sent_ < answer_.size()) {
    net::IoResult sent = net::send_some(
        socket_.get(),
        std::span<const char>(answer_.data() + answer_sent_, answer_.size() - answer_sent_));
    if (!sent.ok()) {
      if (net::is_would_block(sent.error())) return std::optional<WebSocket>();
      return base::err(Error::io(sent.error()));
    }
    answer_sent_ += *sent;
  }
  if (refused_) {
    // End our side first, so that the client reads the whole answer before the close.
    ::shutdown(socket_.get(), SHUT_WR);
    return base::err(*refused_);
  }
  return std::optional<WebSocket>(WebSocket(std::move(socket_), config_, in_.substr(head_size_)));
}

}  // namespace websocket
