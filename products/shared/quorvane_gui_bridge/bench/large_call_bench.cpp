// What one large browser call costs the thread that runs the bridge's ticks (the host's
// thread): the time spent inside ticks from the call's first byte to its reply, and the
// longest single tick among them, for calls of about 800 KiB in shapes a page may send,
// ticked every 10 ms as the run loop does. The wall time until the reply is given too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/unique_fd.h"
#include "quorvane_gui_bridge/browser.h"
#include "quorvane_gui_bridge/browser_server.h"
#include "websocket/frame.h"

namespace {

using quorvane_gui_bridge::BrowserCommandSource;
using quorvane_gui_bridge::GuiCommands;
using quorvane_gui_bridge::browser::BrowserBridgeState;
using Clock = std::chrono::steady_clock;

constexpr size_t kCallBytes = 800 << 10;

enum Shape { kText, kEscapedText, kNumbers, kMembers, kSmallObjects, kNestedArrays };

// "[item(0),item(1),…]", about kCallBytes long.
template <class Item>
std::string array_of(Item item) {
  std::string out = "[";
  for (int i = 0; out.size() < kCallBytes; ++i) out += item(i) + ",";
  out.back() = ']';
  return out;
}

// The arguments of a call of about kCallBytes in the given shape.
std::string arguments(Shape shape) {
  switch (shape) {
    case kText:
      return "\"" + std::string(kCallBytes, 'a') + "\"";
    case kEscapedText: {
      std::string out = "\"";
      while (out.size() < kCallBytes) out += "\\u00e9\\n";
      return out + "\"";
    }
    case kNumbers:
      return array_of([](int i) { return std::to_string(i % 1000); });
    case kMembers: {
      std::string out = array_of([](int i) { return fmt::format("\"k{}\":{}", i, i); });
      out.front() = '{';
      out.back() = '}';
      return out;
    }
    case kSmallObjects:
      return array_of([](int i) { return fmt::format("{{\"a\":{},\"b\":\"x\"}}", i); });
    case kNestedArrays:
      return array_of([](int) { return std::string(100, '[') + std::string(100, ']'); });
  }
  return "null";
}

// A masked client text frame.
std::string client_text_frame(std::string_view payload) {
  std::string frame;
  websocket::append_frame(frame, websocket::Opcode::Text, payload);
  const size_t header = frame.size() - payload.size();
  frame.resize(header);
  frame[1] = static_cast<char>(frame[1] | 0x80);
  const std::array<uint8_t, 4> mask = {0x37, 0xfa, 0x21, 0x3d};
  std::string masked(payload);
  websocket::apply_mask(masked, mask);
  return frame + std::string(mask.begin(), mask.end()) + masked;
}

class Client {
 public:
  explicit Client(uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd writable{socket_.get(), POLLOUT, 0};
    ::poll(&writable, 1, 1000);
  }
  size_t send_some(std::string_view bytes) {
    const ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  std::string received() {
    std::string out;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::recv(socket_.get(), buffer, sizeof buffer, 0)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  net::UniqueFd socket_;
};

struct CallCost {
  Clock::duration in_ticks{};
  Clock::duration longest_tick{};
  Clock::duration until_reply{};
};

class Bridge {
 public:
  Bridge() {
    // Answers with the number of values or bytes it was given, so that its reply is small.
    commands_->register_command("size", [](json::Value args) {
      return base::Result<size_t, int>(args.is_array()    ? args.as_array()->size()
                                       : args.is_object() ? args.as_object()->size()
                                       : args.is_string() ? args.as_string()->size()
                                                          : 0);
    });
    auto bound = BrowserBridgeState::bind(BrowserCommandSource(commands_));
    if (!bound.ok()) std::abort();
    server_ = std::move(*bound);
    client_ = std::make_unique<Client>(server_->port());
    const std::string query = server_->url().substr(server_->url().find('?') + 1);
    client_->send_some(fmt::format(
        "GET /?{} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
        query));
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      server_->poll();
      head += client_->received();
    }
    if (!server_->has_connection()) std::abort();
  }

  // Sends one call and ticks until its reply came, every 10 ms as the run loop does.
  CallCost call(const std::string& frame) {
    std::string_view unsent = frame;
    CallCost cost;
    std::string reply;
    const Clock::time_point sent = Clock::now();
    while (reply.find("\"result\"") == std::string::npos) {
      unsent.remove_prefix(client_->send_some(unsent));
      const Clock::time_point start = Clock::now();
      server_->poll();
      const Clock::duration tick = Clock::now() - start;
      cost.in_ticks += tick;
      cost.longest_tick = std::max(cost.longest_tick, tick);
      reply += client_->received();
      if (!server_->has_connection()) std::abort();
      std::this_thread::sleep_until(start + quorvane_gui_bridge::browser::kTickInterval);
    }
    cost.until_reply = Clock::now() - sent;
    return cost;
  }

 private:
  std::shared_ptr<GuiCommands> commands_ = GuiCommands::create();
  std::unique_ptr<BrowserBridgeState> server_;
  std::unique_ptr<Client> client_;
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_LargeCallHostThreadTime(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::string frame =
      client_text_frame(fmt::format(R"({{"id":1,"command":"size","args":{}}})", arguments(shape)));
  Bridge bridge;
  Clock::duration longest{};
  Clock::duration until_reply{};
  for (auto _ : state) {
    const CallCost cost = bridge.call(frame);
    state.SetIterationTime(std::chrono::duration<double>(cost.in_ticks).count());
    longest = std::max(longest, cost.longest_tick);
    until_reply += cost.until_reply;
  }
  state.counters["longest_tick_ms"] = milliseconds(longest);
  state.counters["reply_ms"] = milliseconds(until_reply) / static_cast<double>(state.iterations());
  state.counters["call_KiB"] = static_cast<double>(frame.size()) / 1024.0;
}
BENCHMARK(BM_LargeCallHostThreadTime)
    ->ArgName("shape")
    ->DenseRange(kText, kNestedArrays)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
