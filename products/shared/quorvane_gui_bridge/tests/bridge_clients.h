// Browsers for the bridge's tests, over real loopback sockets: a WebSocket client that nobody
// on this project wrote (the websockets package, driven through ws_client.py), curl for the
// opening handshake, and a raw client that writes frames byte by byte where a test needs
// bytes no well-behaved client sends (or needs a browser that stops reading). While a test
// waits for a client it keeps the bridge ticking through `between`.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "json/parse.h"
#include "json/write.h"
#include "net/unique_fd.h"

namespace quorvane_gui_bridge::testing {

using test_support::ChildProcess;

using Between = std::function<void()>;

class Browser {
 public:
  explicit Browser(Between between)
      : between(std::move(between)), process_({BRIDGE_TEST_PYTHON, BRIDGE_TEST_WS_CLIENT}) {}

  // {"connected":true}, or {"status":N} for a refused handshake.
  std::string connect(const std::string& url) {
    return run(json::Object{{"op", "connect"}, {"url", url}});
  }
  void send(const std::vector<std::string>& texts) {
    json::Array array(texts.begin(), texts.end());
    EXPECT_EQ(run(json::Object{{"op", "send"}, {"texts", array}}),
              fmt::format(R"({{"sent":{}}})", texts.size()));
  }
  void send_fragments(const std::vector<std::string>& parts) {
    json::Array array(parts.begin(), parts.end());
    EXPECT_EQ(run(json::Object{{"op", "send_fragments"}, {"parts", array}}), R"({"sent":1})");
  }
  std::string run(const json::Object& command) {
    start(command);
    return finish();
  }
  // A command whose answer is awaited later, with `finish`.
  void start(const json::Object& command) {
    process_.write_line(json::write_compact(json::Value(command)));
  }
  std::string finish() { return process_.read_line(between).value_or("(no answer)"); }
  // The next `count` messages; a closed connection gives "closed <code> <reason>" instead.
  std::vector<std::string> receive(size_t count = 1) {
    auto answer = json::parse(run(json::Object{{"op", "recv"}, {"count", count}}));
    std::vector<std::string> out;
    if (!answer.ok()) return {"(unreadable answer)"};
    if (const json::Value* messages = answer->find("messages")) {
      for (const json::Value& m : *messages->as_array()) out.push_back(*m.as_string());
    } else {
      out.push_back(closed_text(*answer));
    }
    return out;
  }
  std::string wait_closed() {
    auto answer = json::parse(run(json::Object{{"op", "wait_closed"}}));
    return answer.ok() ? closed_text(*answer) : "(unreadable answer)";
  }

  Between between;

 private:
  static std::string closed_text(const json::Value& answer) {
    const json::Value* code = answer.find("closed");
    const json::Value* reason = answer.find("reason");
    if (code == nullptr) return json::write_compact(answer);
    return fmt::format("closed {} {}", json::write_compact(*code),
                       reason && reason->as_string() ? *reason->as_string() : "");
  }

  ChildProcess process_;
};

// curl's whole answer (head and body) to an upgrade request on `path_and_query`.
inline ChildProcess curl_upgrade(uint16_t port, const std::string& path_and_query) {
  return ChildProcess({BRIDGE_TEST_CURL, "-s", "-i", "-N", "--http1.1", "-H", "Connection: Upgrade",
                       "-H", "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13", "-H",
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                       fmt::format("http://127.0.0.1:{}{}", port, path_and_query)});
}

class RawBrowser {
 public:
  // Connected to the bridge's listener; a small receive buffer when `receive_buffer` is set.
  explicit RawBrowser(uint16_t port, int receive_buffer = 0)
      : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::fcntl(socket_.get(), F_SETFL, O_NONBLOCK);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Sends what the socket takes now; gives how many bytes that was.
  size_t send_some(std::string_view bytes) {
    const ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ended = true;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // What has arrived; `ended` turns true once the bridge closed the connection.
  std::string received() {
    std::string out;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || errno == ECONNRESET) ended = true;
      return out;
    }
  }
  // Sends the upgrade request with `query` and runs `between` until the answer's head came.
  std::string upgrade(std::string_view query, const Between& between) {
    send_upgrade(query);
    return await_head(between);
  }
  void send_upgrade(std::string_view query) {
    send(
        fmt::format("GET /?{} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n",
                    query));
  }
  std::string await_head(const Between& between) {
    std::string head;
    wait_until([&] { return (head += received()).find("\r\n\r\n") != std::string::npos; }, between);
    return head;
  }
  // Runs `between` until the bridge closed the connection; gives what arrived meanwhile.
  std::string read_until_ended(const Between& between) {
    std::string out;
    wait_until([&] { return (out += received(), ended); }, between);
    return out;
  }
  void wait_until(const std::function<bool()>& done, const Between& between) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit);
      between();
      pollfd readable{socket_.get(), POLLIN, 0};
      ::poll(&readable, 1, 2);
    }
  }

  bool ended = false;

 private:
  net::UniqueFd socket_;
};

}  // namespace quorvane_gui_bridge::testing
