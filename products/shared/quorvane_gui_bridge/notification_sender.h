// The push end of one subscription: the embedded page's channel or one outside browser
// connection. A sender holds its connection's liveness token weakly, so it counts as connected
// exactly while that connection lives and never keeps it alive; once the connection has gone
// every send answers "GUI disconnected" without touching the sink. A sink may also say that
// its subscriber is gone while the connection lives on (a page channel whose document was
// replaced): the sender then counts as disconnected too, so its owners drop it as they do a
// sender whose connection has gone. Copies share one sink. Any thread: the checks are atomic
// and every sink only queues.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "json/value.h"
#include "qelt/channel.h"

namespace quorvane_gui_bridge {

// Owned by what a subscriber is connected through: a command set (for its embedded page) or
// one browser connection. Only its lifetime matters.
struct LivenessToken {};

class NotificationSender {
 public:
  // Delivers one value to the subscriber; the error is itself JSON (normally a text).
  // Called from any thread, also concurrently.
  using Sink = std::function<base::Status<json::Value>(const json::Value& message)>;
  // Whether the subscriber behind the sink is still there; any thread.
  using Presence = std::function<bool()>;

  // A sender whose token reference is empty is never connected. Without `present`, the
  // subscriber lives as long as the connection.
  NotificationSender(std::weak_ptr<const LivenessToken> alive, Sink sink, Presence present = {});

  bool is_connected() const;
  // Hands the value to the sink while holding the connection alive for the call.
  base::Status<json::Value> send(const json::Value& message) const;

  // Senders of the same connection compare equal, also once it has gone.
  friend bool operator==(const NotificationSender& a, const NotificationSender& b) {
    return !a.alive_.owner_before(b.alive_) && !b.alive_.owner_before(a.alive_);
  }

 private:
  std::weak_ptr<const LivenessToken> alive_;
  std::shared_ptr<const Sink> sink_;
  std::shared_ptr<const Presence> present_;  // null: present while connected
};

// A sender to the embedded page's channel, connected while the command set that owns
// `alive` lives and the page document that opened the channel still shows. A channel failure
// comes back as its display text, e.g. "WebView is closed".
NotificationSender page_channel_sender(std::weak_ptr<const LivenessToken> alive,
                                       qelt::Channel channel);

}  // namespace quorvane_gui_bridge
