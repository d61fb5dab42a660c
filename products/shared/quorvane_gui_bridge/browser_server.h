// The browser bridge's server: a WebSocket listener on 127.0.0.1 at a port the system
// chooses, guarded by a random token, serving one browser at a time with the browser table
// of the editor's command set. It never waits: each `poll` (the tick, every 10 ms on the run
// loop) serves the connected browser, accepts and advances handshakes side by side and
// finishes rejected browsers, doing bounded work, so neither a peer that streams without end,
// nor large calls, nor local processes that connect slowly or in a storm can hold the run
// loop or keep the user's own browser out. Run-loop thread only; other threads touch a
// connection's outgoing queue, through the NotificationSenders handed to subscription
// commands, and the thread of its own that reads large calls into JSON values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "net/unique_fd.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "websocket/handshake.h"
#include "websocket/web_socket.h"

namespace quorvane_gui_bridge::browser {

using Clock = std::chrono::steady_clock;

// What every accepted socket is configured with.
inline constexpr websocket::Config kWebSocketConfig{
    .max_message_size = 1 << 20,
    .max_frame_size = 16 << 20,
    .read_buffer_size = 128 << 10,
    .write_buffer_size = 128 << 10,
    .max_write_buffer_size = 2 << 20,
    .accept_unmasked_frames = false,
    // A largest message can come in one read; a stream of small frames gives the loop back.
    .max_read_bytes = (1 << 20) + (128 << 10),
    .max_read_frames = 1024,
    // Where the kernel cannot tell whether a browser's socket has ended behind what it sent, the
    // socket is read ahead to find out: a browser that streamed until both sockets' buffers were
    // full (a few MiB on loopback) and closed leaves its place within a few ticks, and one that
    // keeps more than this coming ahead of what the bridge has read is dropped.
    .max_read_ahead = 8 << 20,
};
// Bytes of replies and pushes that may wait behind a full write buffer before the browser
// counts as no longer reading.
inline constexpr size_t kOutgoingQueueBytes = 8 << 20;
// Work per tick: messages read, and task completions taken.
inline constexpr int kMessagesPerTick = 32;
inline constexpr int kCompletionsPerTick = 32;
// Bytes of calls a tick reads into JSON values itself, and bytes of calls it starts (at least
// one call). Larger calls, and calls beyond the share, are read on the reader's thread and
// started in later ticks, one large call a tick: however many values a call holds, the run
// loop goes on between calls.
inline constexpr size_t kCallBytesPerTick = 64 << 10;
// Bytes of calls taken from the socket and not started yet, at which reading pauses.
inline constexpr size_t kMaxWaitingCallBytes = 2 << 20;
// Handshakes in progress side by side; a newer one closes the oldest beyond this many.
inline constexpr size_t kMaxPendingHandshakes = 8;
// Connections taken from the listener per tick: enough to empty a storm's backlog quickly,
// since most of them fail at their first step.
inline constexpr int kAcceptsPerTick = 64;
inline constexpr Clock::duration kHandshakeTimeout = std::chrono::seconds(2);
inline constexpr Clock::duration kClosingTimeout = std::chrono::seconds(1);
// What a second browser is told while one is connected.
inline constexpr uint16_t kBusyCloseCode = 4001;
inline constexpr std::string_view kBusyReason =
    "Another browser is already connected to this plugin GUI";

struct BrowserConnection;
class InvokeReader;
struct PendingHandshake;
struct ClosingSocket;

class BrowserBridgeState {
 public:
  using Now = std::function<Clock::time_point()>;

  // Binds the listener and makes the token. `now` is the tick's clock.
  static base::Result<std::unique_ptr<BrowserBridgeState>, std::error_code> bind(
      BrowserCommandSource source, Now now = &Clock::now);
  ~BrowserBridgeState();
  BrowserBridgeState(const BrowserBridgeState&) = delete;
  BrowserBridgeState& operator=(const BrowserBridgeState&) = delete;

  uint16_t port() const { return port_; }
  // ws://127.0.0.1:<port>/?token=<uuid>: what a browser opens. Holds the secret.
  std::string url() const;
  // ws://127.0.0.1:<port>/: the same without the token, for log lines.
  std::string address_url() const;

  // One tick: serve the connected browser, then accept and advance the handshakes, then
  // finish the rejected browsers.
  void poll();

  bool has_connection() const { return connection_ != nullptr; }

 private:
  BrowserBridgeState(net::UniqueFd listener, uint16_t port, std::string token,
                     BrowserCommandSource source, Now now);

  void serve_connection();
  // Ends the connection if its browser has ended its side of the stream.
  void leave_if_gone();
  void end_connection(bool by_peer, std::string_view text);
  void accept_and_handshake();
  void accept_handshakes();
  // One step of a handshake; false once it is over (completed or failed).
  bool advance(PendingHandshake& pending);
  void finish_closing();
  void install(websocket::WebSocket socket);

  net::UniqueFd listener_;
  uint16_t port_;
  std::string token_query_;  // "token=<uuid>"
  BrowserCommandSource source_;
  Now now_;
  std::vector<PendingHandshake> handshakes_;  // oldest first
  // Reads large calls off this thread. Declared before the connection, which goes first.
  std::unique_ptr<InvokeReader> reader_;
  std::unique_ptr<BrowserConnection> connection_;
  std::vector<ClosingSocket> closing_;
  // Whether the log says already that ended browsers are found by reading their sockets ahead.
  bool said_read_ahead_ = false;
};

}  // namespace quorvane_gui_bridge::browser
