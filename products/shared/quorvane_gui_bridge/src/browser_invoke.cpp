#include "quorvane_gui_bridge/src/browser_invoke.h"

#include <fmt/format.h>

#include "base/decimal.h"
#include "json/parse.h"
#include "json/read.h"
#include "qelt/channel.h"
#include "quorvane_gui_bridge/bridge_adaptors.h"
#include "quorvane_gui_bridge/browser_push.h"

namespace quorvane_gui_bridge::browser {
namespace {

json::Value reply(uint32_t id, const qelt::CommandOutcome& outcome) {
  json::Object out;
  out.push_back("id", id);
  if (outcome.ok()) {
    out.push_back("result", outcome.value());
  } else {
    out.push_back("error", outcome.error());
  }
  return out;
}

base::Status<json::Value> queue_reply(const OutgoingSender& outgoing, uint32_t id,
                                      const qelt::CommandOutcome& outcome) {
  auto queued = outgoing.send(reply(id, outcome));
  if (!queued.ok() && queued.error().kind == OutgoingError::Kind::TooLarge) {
    // The caller still learns that its call ended, and why.
    queued = outgoing.send(reply(id, base::err(bridge_error_text(queued.error()))));
  }
  if (!queued.ok()) return base::err(bridge_error_text(queued.error()));
  return base::ok_status<json::Value>();
}

}  // namespace

base::Result<Invoke, json::Error> read_invoke(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) return base::err(std::move(value).error());
  Invoke invoke;
  // The arguments may be most of the call: they are moved out of it below, not copied.
  bool has_args = false;
  const json::Field args_field{"args", false, [&](const json::Value&) {
                                 has_args = true;
                                 return base::ok_status<json::Error>();
                               }};
  BASE_TRY(json::read_record(*value, "Invoke",
                             {json::field("id", invoke.id), json::field("command", invoke.command),
                              args_field},
                             {.min_elements = 2}));
  if (has_args) {
    // Found once by the record reader: the member of that name, or the third element.
    json::Value* args = value->is_object() ? value->as_object()->find("args")
                                           : &(*value->as_array())[2];
    invoke.args = std::move(*args);
  }
  return invoke;
}

base::Result<uint32_t, json::Value> read_browser_channel(const json::Value& args) {
  const json::Value* channel = args.find(GuiCommands::kChannelArgument);
  if (channel == nullptr) {
    return base::err(
        json::Value(fmt::format("Missing argument '{}'", GuiCommands::kChannelArgument)));
  }
  auto token = json::read_string(*channel);
  if (!token.ok()) return base::err(bridge_error_text(token.error()));
  if (!token->starts_with(qelt::kChannelTokenPrefix)) {
    return base::err(json::Value("Invalid channel token"));
  }
  auto id =
      base::parse_u32_decimal(std::string_view(*token).substr(qelt::kChannelTokenPrefix.size()));
  if (!id.ok()) return base::err(json::Value(base::decimal_error_text(id.error())));
  return *id;
}

async::Future<base::Status<json::Value>> handle_browser_invoke(
    Invoke invoke, std::optional<BrowserCommand> command, OutgoingSender outgoing,
    std::weak_ptr<const LivenessToken> alive) {
  struct Task {
    Invoke invoke;
    std::optional<BrowserCommand> command;
    OutgoingSender outgoing;
    std::weak_ptr<const LivenessToken> alive;
    async::Future<qelt::CommandOutcome> call;

    static async::Future<qelt::CommandOutcome> failed(json::Value error) {
      return async::ready(qelt::CommandOutcome(base::err(std::move(error))));
    }
    // The handler is called at the task's first poll, inside the tick that polls it.
    async::Future<qelt::CommandOutcome> start() {
      // Commands registered for the web view only are not in the browser table either.
      if (!command) return failed(json::Value("Command unavailable in browser"));
      std::optional<NotificationSender> sender;
      if (command->kind == BrowserCommandKind::Subscription) {
        auto channel = read_browser_channel(invoke.args);
        if (!channel.ok()) return failed(std::move(channel).error());
        sender = browser_notification_sender(alive, *channel, outgoing);
      }
      return command->call(std::move(invoke.args), std::move(sender));
    }

    async::Poll<base::Status<json::Value>> poll(async::Context& cx) {
      if (!call.valid()) call = start();
      async::Poll<qelt::CommandOutcome> outcome = call.poll(cx);
      if (outcome.is_pending()) return async::kPending;
      return queue_reply(outgoing, invoke.id, outcome.value());
    }
  };
  return Task{std::move(invoke), std::move(command), std::move(outgoing), std::move(alive), {}};
}

}  // namespace quorvane_gui_bridge::browser
