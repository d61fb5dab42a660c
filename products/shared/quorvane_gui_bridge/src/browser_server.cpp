#include "quorvane_gui_bridge/browser_server.h"

#include <fmt/format.h>

#include <deque>
#include <utility>

#include "async/task_set.h"
#include "json/write.h"
#include "net/tcp.h"
#include "quorvane_gui_bridge/outgoing_queue.h"
#include "quorvane_gui_bridge/page_text.h"
#include "quorvane_gui_bridge/src/bridge_token.h"
#include "quorvane_gui_bridge/src/browser_invoke.h"
#include "quorvane_gui_bridge/src/invoke_reader.h"
#include "websocket/frame.h"
#include "zorv_log/log.h"

namespace quorvane_gui_bridge::browser {

constexpr std::string_view kTarget = "quorvane_gui_bridge::browser";

// A call taken from the socket whose task has not started yet.
struct WaitingCall {
  async::Future<InvokeRead> invoke;  // ready at once when the tick read it itself
  size_t bytes = 0;                  // of its text
};

struct BrowserConnection {
  websocket::WebSocket socket;
  OutgoingSender sender;
  OutgoingReceiver outgoing;
  std::optional<std::string> pending;  // did not fit the write buffer on an earlier tick
  std::shared_ptr<GuiCommands> commands;
  std::shared_ptr<const LivenessToken> alive = std::make_shared<const LivenessToken>();
  async::TaskSet<base::Status<json::Value>> tasks;
  std::deque<WaitingCall> calls;  // in the order they came
  size_t waiting_bytes = 0;       // of the texts in `calls`
};

struct PendingHandshake {
  websocket::ServerHandshake handshake;
  Clock::time_point started;
};

struct ClosingSocket {
  websocket::WebSocket socket;
  Clock::time_point rejected;
};

namespace {

// Why a connection ended: closed by the browser (a debug line) or dropped (a warning).
struct ConnectionEnd {
  bool by_peer = false;
  std::string text;
};

ConnectionEnd ended_by(const websocket::Error& error) {
  const bool by_peer = error.kind == websocket::ErrorKind::Closed ||
                       error.kind == websocket::ErrorKind::AlreadyClosed;
  return {by_peer, error.text};
}

std::string closed_text(const websocket::Message& close) {
  if (!close.close_code) return "the browser closed the connection";
  return fmt::format("the browser closed the connection (code {})", *close.close_code);
}

OutgoingLimits outgoing_limits() {
  return {.queued_bytes = kOutgoingQueueBytes,
          .message_bytes = websocket::largest_payload(kWebSocketConfig.max_write_buffer_size)};
}

}  // namespace

base::Result<std::unique_ptr<BrowserBridgeState>, std::error_code> BrowserBridgeState::bind(
    BrowserCommandSource source, Now now) {
  auto listener = net::listen_loopback();
  if (!listener.ok()) return base::err(listener.error());
  auto token = new_bridge_token();
  if (!token.ok()) return base::err(token.error());
  auto port = net::local_port(listener->get());
  if (!port.ok()) return base::err(port.error());
  return std::unique_ptr<BrowserBridgeState>(new BrowserBridgeState(
      std::move(*listener), *port, std::move(*token), std::move(source), std::move(now)));
}

BrowserBridgeState::BrowserBridgeState(net::UniqueFd listener, uint16_t port, std::string token,
                                       BrowserCommandSource source, Now now)
    : listener_(std::move(listener)),
      port_(port),
      token_query_(fmt::format("token={}", token)),
      source_(std::move(source)),
      now_(std::move(now)),
      reader_(std::make_unique<InvokeReader>()) {}

BrowserBridgeState::~BrowserBridgeState() = default;

std::string BrowserBridgeState::url() const {
  return fmt::format("ws://127.0.0.1:{}/?{}", port_, token_query_);
}

std::string BrowserBridgeState::address_url() const {
  return fmt::format("ws://127.0.0.1:{}/", port_);
}

void BrowserBridgeState::poll() {
  if (connection_) serve_connection();
  accept_and_handshake();
  finish_closing();
}

namespace {

// Reads up to a tick's worth of messages and queues the calls among them, read into values
// here up to the tick's share of bytes and by the reader's thread beyond it. Stops early while
// many bytes of calls wait: the browser waits then, in the socket.
std::optional<ConnectionEnd> read_calls(BrowserConnection& c, InvokeReader& reader) {
  size_t read_here = 0;
  for (int i = 0; i < kMessagesPerTick && c.waiting_bytes < kMaxWaitingCallBytes; ++i) {
    auto message = c.socket.read();
    if (!message.ok()) {
      if (message.error().kind == websocket::ErrorKind::WouldBlock) return std::nullopt;
      return ended_by(message.error());
    }
    if (message->kind == websocket::MessageKind::Close) {
      return ConnectionEnd{true, closed_text(*message)};
    }
    if (message->kind != websocket::MessageKind::Text) continue;  // the socket answers pings
    WaitingCall call{{}, message->payload.size()};
    if (read_here + call.bytes <= kCallBytesPerTick) {
      read_here += call.bytes;
      call.invoke = async::ready(read_invoke_text(message->payload));
    } else {
      call.invoke = reader.read(std::move(message->payload));
    }
    c.waiting_bytes += call.bytes;
    c.calls.push_back(std::move(call));
  }
  return std::nullopt;
}

// Starts a task for each queued call that has been read, in the order the calls came, up to
// the tick's share of bytes (and at least one call): a large call's handler has a tick of its
// own. An unreadable call ends the connection when its turn comes.
std::optional<ConnectionEnd> start_calls(BrowserConnection& c) {
  const async::Waker noop;
  async::Context cx(noop);
  size_t started = 0;
  while (!c.calls.empty()) {
    WaitingCall& next = c.calls.front();
    if (started > 0 && started + next.bytes > kCallBytesPerTick) break;
    async::Poll<InvokeRead> read = next.invoke.poll(cx);
    if (read.is_pending()) break;
    started += next.bytes;
    c.waiting_bytes -= next.bytes;
    c.calls.pop_front();
    InvokeRead invoke = std::move(read).value();
    if (!invoke.ok()) return ConnectionEnd{false, std::move(invoke).error()};
    std::optional<BrowserCommand> command = c.commands->browser_command(invoke->command);
    c.tasks.push(handle_browser_invoke(std::move(*invoke), std::move(command), c.sender, c.alive));
  }
  return std::nullopt;
}

// Takes up to a tick's worth of finished tasks. Tasks move on only here: nothing wakes the
// tick for them.
std::optional<ConnectionEnd> finish_tasks(BrowserConnection& c) {
  const async::Waker noop;
  async::Context cx(noop);
  for (int i = 0; i < kCompletionsPerTick; ++i) {
    async::Poll<std::optional<base::Status<json::Value>>> done = c.tasks.poll_next(cx);
    if (done.is_pending() || !done.value()) break;
    if (!done.value()->ok())
      return ConnectionEnd{false, json::write_compact(done.value()->error())};
  }
  if (c.outgoing.overrun()) {
    return ConnectionEnd{false,
                         outgoing_error_text({OutgoingError::Kind::Full, 0, kOutgoingQueueBytes})};
  }
  return std::nullopt;
}

// Moves queued replies and pushes into the write buffer until it is full or the socket takes
// no more, then sends what it can.
std::optional<ConnectionEnd> write_out(BrowserConnection& c) {
  while (true) {
    std::optional<std::string> text = std::exchange(c.pending, std::nullopt);
    if (!text) text = c.outgoing.try_receive();
    if (!text) break;
    auto written = c.socket.write_text(*text);
    if (written.ok()) continue;
    if (written.error().kind == websocket::ErrorKind::WriteBufferFull) {
      c.pending = std::move(text);
      break;
    }
    if (written.error().kind == websocket::ErrorKind::WouldBlock) break;
    return ended_by(written.error());
  }
  auto flushed = c.socket.flush();
  if (!flushed.ok() && flushed.error().kind != websocket::ErrorKind::WouldBlock) {
    return ended_by(flushed.error());
  }
  return std::nullopt;
}

}  // namespace

void BrowserBridgeState::serve_connection() {
  BrowserConnection& c = *connection_;
  std::optional<ConnectionEnd> end = read_calls(c, *reader_);
  if (!end) end = start_calls(c);
  if (!end) end = finish_tasks(c);
  if (!end) end = write_out(c);
  if (end) {
    end_connection(end->by_peer, end->text);
  } else {
    // A browser that is gone frees its place now: whatever it sent and this tick did not read
    // could only be served to nobody, a few frames a tick, while the next browser is turned away.
    leave_if_gone();
  }
}

void BrowserBridgeState::leave_if_gone() {
  const websocket::PeerEndCheck peer = connection_->socket.check_peer_end();
  if (peer.read_ahead_because && !said_read_ahead_) {
    said_read_ahead_ = true;
    ZLOG_INFO(kTarget,
              "GUI browser bridge: the kernel cannot tell whether a browser's socket has ended "
              "({}); its unread bytes are read ahead to find the end",
              *peer.read_ahead_because);
  }
  if (!peer.end) return;
  if (peer.end->kind == websocket::ErrorKind::Closed) {
    end_connection(true, "the browser's socket has ended");
  } else {
    const ConnectionEnd end = ended_by(*peer.end);
    end_connection(end.by_peer, end.text);
  }
}

void BrowserBridgeState::end_connection(bool by_peer, std::string_view text) {
  // The reason may quote what the browser sent (a JSON reader's complaint does).
  const std::string reason = page_text_for_log(text);
  if (by_peer) {
    ZLOG_DEBUG(kTarget, "GUI browser connection closed: {}", reason);
  } else {
    ZLOG_WARN(kTarget, "GUI browser connection dropped: {}", reason);
  }
  // The socket closes without a close frame; unsent replies and unfinished tasks go with it,
  // and the browser's subscribers now report disconnected.
  connection_.reset();
}

void BrowserBridgeState::accept_and_handshake() {
  const Clock::time_point now = now_();
  std::erase_if(handshakes_, [&](PendingHandshake& pending) {
    if (now - pending.started > kHandshakeTimeout) {
      ZLOG_DEBUG(kTarget, "GUI browser handshake timed out");
      return true;
    }
    return !advance(pending);
  });
  accept_handshakes();
}

void BrowserBridgeState::accept_handshakes() {
  for (int i = 0; i < kAcceptsPerTick; ++i) {
    auto accepted = net::accept_connection(listener_.get());
    if (!accepted.ok()) {
      if (!net::is_would_block(accepted.error())) {
        ZLOG_DEBUG(kTarget, "GUI browser connection could not be accepted: {}",
                   accepted.error().message());
      }
      return;
    }
    // Compared byte for byte: the path plays no part, and the query must be exactly ours.
    auto check = [query = token_query_](std::string_view target) {
      const size_t mark = target.find('?');
      const std::string_view received =
          mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
      if (received == query) return std::optional<websocket::Refusal>();
      return std::optional<websocket::Refusal>(
          websocket::Refusal{403, "Forbidden", "Invalid GUI token", {}});
    };
    PendingHandshake pending{
        websocket::ServerHandshake(std::move(*accepted), kWebSocketConfig, std::move(check)),
        now_()};
    // A browser's request has usually arrived with its connection: it is through at once.
    if (!advance(pending)) continue;
    if (handshakes_.size() == kMaxPendingHandshakes) {
      ZLOG_DEBUG(kTarget, "GUI browser handshake given up: {} newer ones are waiting",
                 kMaxPendingHandshakes);
      handshakes_.erase(handshakes_.begin());
    }
    handshakes_.push_back(std::move(pending));
  }
}

bool BrowserBridgeState::advance(PendingHandshake& pending) {
  auto step = pending.handshake.advance();
  if (!step.ok()) {
    ZLOG_DEBUG(kTarget, "GUI browser handshake failed: {}", step.error().text);
    return false;
  }
  if (!*step) return true;
  websocket::WebSocket socket = std::move(**step);
  // The browser in the place may have left since this tick served it (a busy machine can
  // hold the thread in between): one that closed before this one came turns nobody away.
  if (connection_) leave_if_gone();
  if (!connection_) {
    install(std::move(socket));
    return false;
  }
  ZLOG_INFO(kTarget, "GUI browser connection rejected: {}", kBusyReason);
  auto queued = socket.close(kBusyCloseCode, kBusyReason);
  if (!queued.ok())
    ZLOG_DEBUG(kTarget, "Failed to queue GUI browser close frame: {}", queued.error().text);
  closing_.push_back(ClosingSocket{std::move(socket), now_()});
  return false;
}

void BrowserBridgeState::install(websocket::WebSocket socket) {
  auto [sender, outgoing] = outgoing_queue(outgoing_limits());
  connection_ = std::make_unique<BrowserConnection>(
      std::move(socket), std::move(sender), std::move(outgoing), std::nullopt, source_.commands());
}

void BrowserBridgeState::finish_closing() {
  const Clock::time_point now = now_();
  std::erase_if(closing_, [&](ClosingSocket& entry) {
    if (now - entry.rejected > kClosingTimeout) return true;
    auto flushed = entry.socket.flush();
    return flushed.ok() || flushed.error().kind != websocket::ErrorKind::WouldBlock;
  });
}

}  // namespace quorvane_gui_bridge::browser
