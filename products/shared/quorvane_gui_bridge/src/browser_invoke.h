// One command call from a browser: the message it arrives as, and the task that runs it
// through the browser table and queues its reply. Run-loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/future.h"
#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "quorvane_gui_bridge/notification_sender.h"
#include "quorvane_gui_bridge/outgoing_queue.h"

namespace quorvane_gui_bridge::browser {

struct Invoke {
  uint32_t id = 0;
  std::string command;
  json::Value args;  // null when the browser sent none
};

// {"id":…,"command":…,"args":…} (args optional, other members ignored, none repeated) or the
// same values as an array; only white space may follow.
base::Result<Invoke, json::Error> read_invoke(std::string_view text);

// The channel id named by a subscription's "channel" argument, or the failure sent back.
base::Result<uint32_t, json::Value> read_browser_channel(const json::Value& args);

// The task of one call (nothing runs before its first poll): resolves the command found for it
// (none: "Command unavailable in browser") and, for a subscription, the caller's channel;
// calls the handler; queues {"id","result"} or {"error","id"}. A reply too large for the
// browser is replaced by an error reply that says so. Ends with the failure of a queue that
// refused the reply.
async::Future<base::Status<json::Value>> handle_browser_invoke(
    Invoke invoke, std::optional<BrowserCommand> command, OutgoingSender outgoing,
    std::weak_ptr<const LivenessToken> alive);

}  // namespace quorvane_gui_bridge::browser
