// Pushes to an outside browser. A browser connection owns one outgoing queue that carries its
// command replies and its subscriptions' pushes in the order they were queued; the bridge's
// tick drains it to the socket. Producers may be on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "json/value.h"
#include "quorvane_gui_bridge/notification_sender.h"
#include "quorvane_gui_bridge/outgoing_queue.h"

namespace quorvane_gui_bridge {

// The producer end of a browser connection's outgoing queue.
using BrowserOutgoingQueue = OutgoingSender;

// Queues {"channel":id,"message":value}; a closed queue fails with "sending on a closed
// channel", a full one or a message too large for the browser with the queue's own text.
base::Status<json::Value> browser_channel_send(const BrowserOutgoingQueue& queue,
                                               uint32_t channel_id, const json::Value& message);

// A subscriber in the browser: connected while the connection's token `alive` lives, pushing
// to the browser's channel `channel_id`.
NotificationSender browser_notification_sender(std::weak_ptr<const LivenessToken> alive,
                                               uint32_t channel_id, BrowserOutgoingQueue queue);

}  // namespace quorvane_gui_bridge
