#include "quorvane_gui_bridge/gui_commands.h"

namespace quorvane_gui_bridge {

GuiCommands::GuiCommands()
    : qelt_(qelt::QeltCommandHandler::create()), alive_(std::make_shared<const LivenessToken>()) {}

GuiCommands::~GuiCommands() {
  for (const auto& slot : slots_) {
    run_loop::TaskHandle task = std::exchange(slot->task, nullptr);
    if (task) task->abort();
  }
}

void GuiCommands::insert(std::string_view name, BrowserCommandKind kind,
                         GuiCommandHandler handler) {
  auto shared = std::make_shared<const GuiCommandHandler>(std::move(handler));
  browser_.insert_or_assign(std::string(name), BrowserCommand{kind, shared});
  if (kind == BrowserCommandKind::Plain) {
    qelt_->register_async(name, [shared](qelt::CommandContext context) {
      return (*shared)(context.args_json(), std::nullopt);
    });
    return;
  }
  // The page's subscribers are bound to this set, held weakly: the set's commands never keep
  // it alive.
  qelt_->register_async(name, [shared, alive = std::weak_ptr<const LivenessToken>(alive_)](
                                  qelt::CommandContext context) {
    auto channel = context.channel(kChannelArgument);
    if (!channel.ok()) {
      return async::ready(qelt::CommandOutcome(base::err(std::move(channel).error())));
    }
    return (*shared)(context.args_json(), page_channel_sender(alive, std::move(channel).value()));
  });
}

std::optional<BrowserCommand> GuiCommands::browser_command(std::string_view name) const {
  auto it = browser_.find(std::string(name));
  if (it == browser_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<SubscriptionSlot> GuiCommands::subscription_task() {
  auto slot = std::make_shared<SubscriptionSlot>();
  slots_.push_back(slot);
  return slot;
}

}  // namespace quorvane_gui_bridge
