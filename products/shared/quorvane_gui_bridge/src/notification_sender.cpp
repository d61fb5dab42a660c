#include "quorvane_gui_bridge/notification_sender.h"

#include "quorvane_gui_bridge/bridge_adaptors.h"

namespace quorvane_gui_bridge {

NotificationSender::NotificationSender(std::weak_ptr<const LivenessToken> alive, Sink sink,
                                       Presence present)
    : alive_(std::move(alive)),
      sink_(std::make_shared<const Sink>(std::move(sink))),
      present_(present ? std::make_shared<const Presence>(std::move(present)) : nullptr) {}

bool NotificationSender::is_connected() const {
  return !alive_.expired() && (!present_ || (*present_)());
}

base::Status<json::Value> NotificationSender::send(const json::Value& message) const {
  // Held for the call: the connection cannot go while its sink is being used.
  const std::shared_ptr<const LivenessToken> alive = alive_.lock();
  if (!alive) return base::err(json::Value("GUI disconnected"));
  return (*sink_)(message);
}

NotificationSender page_channel_sender(std::weak_ptr<const LivenessToken> alive,
                                       qelt::Channel channel) {
  // One channel for both: each copy of a channel sends the end marker when released.
  auto shared = std::make_shared<const qelt::Channel>(std::move(channel));
  return NotificationSender(
      std::move(alive),
      [shared](const json::Value& message) -> base::Status<json::Value> {
        auto sent = shared->send(message);
        if (!sent.ok()) return base::err(bridge_error_text(sent.error()));
        return base::Unit{};
      },
      [shared] { return shared->document_showing(); });
}

}  // namespace quorvane_gui_bridge
