#include "quorvane_gui_bridge/browser_push.h"

#include "quorvane_gui_bridge/bridge_adaptors.h"

namespace quorvane_gui_bridge {

base::Status<json::Value> browser_channel_send(const BrowserOutgoingQueue& queue,
                                               uint32_t channel_id, const json::Value& message) {
  json::Object push;
  push.push_back("channel", channel_id);
  push.push_back("message", message);
  auto queued = queue.send(json::Value(std::move(push)));
  if (!queued.ok()) return base::err(bridge_error_text(queued.error()));
  return base::Unit{};
}

NotificationSender browser_notification_sender(std::weak_ptr<const LivenessToken> alive,
                                               uint32_t channel_id, BrowserOutgoingQueue queue) {
  return NotificationSender(std::move(alive),
                            [queue = std::move(queue), channel_id](const json::Value& message) {
                              return browser_channel_send(queue, channel_id, message);
                            });
}

}  // namespace quorvane_gui_bridge
