// The one command set behind an editor page, shared by the embedded web view and an outside
// browser. A command registered here answers in both places: its handler goes into the web
// view's command table and, as the same shared object, into the browser table that the bridge
// serves. Commands registered on `qelt()` directly stay web-view-only, and the bridge refuses
// them. The set owns the liveness token of its embedded page's subscriptions: they are
// connected while the set lives. Run-loop thread only (the host's GUI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/future.h"
#include "json/value.h"
#include "qelt/command_handler.h"
#include "quorvane_gui_bridge/bridge_adaptors.h"
#include "quorvane_gui_bridge/notification_sender.h"
#include "run_loop/task.h"

namespace quorvane_gui_bridge {

// Whether the bridge must hand the handler a sender bound to the caller's connection.
enum class BrowserCommandKind : uint8_t { Plain = 0, Subscription = 1 };

// A command's body as both tables run it: the call's arguments (null when a browser sent
// none) and, for a subscription, the sender of the caller's connection.
using GuiCommandHandler = std::function<async::Future<qelt::CommandOutcome>(
    json::Value args, std::optional<NotificationSender> sender)>;

// An entry of the browser table; its handler is the object the web view's entry runs too.
struct BrowserCommand {
  BrowserCommandKind kind = BrowserCommandKind::Plain;
  std::shared_ptr<const GuiCommandHandler> handler;

  async::Future<qelt::CommandOutcome> call(json::Value args,
                                           std::optional<NotificationSender> sender) const {
    return (*handler)(std::move(args), std::move(sender));
  }
};

// A place for a task that runs for a subscription; the command set cancels the task when it
// goes.
struct SubscriptionSlot {
  run_loop::TaskHandle task;  // empty when no task is held
};

class GuiCommands {
 public:
  // The argument that carries a subscription's page channel token.
  static constexpr std::string_view kChannelArgument = "channel";

  // A new set: an empty web-view table, a fresh liveness token, no slots, an empty browser
  // table.
  static std::shared_ptr<GuiCommands> create() { return std::make_shared<GuiCommands>(); }
  GuiCommands();
  // Cancels the tasks held in slots; the embedded page's subscribers are disconnected.
  ~GuiCommands();
  GuiCommands(const GuiCommands&) = delete;
  GuiCommands& operator=(const GuiCommands&) = delete;

  // A command that answers at once: `handler(json::Value args)` gives a base::Result<T, E>
  // whose T and E convert to JSON values. A name registered again is replaced in both tables.
  template <class F>
  GuiCommands& register_command(std::string_view name, F handler);
  // A command that answers later: `handler(json::Value args)` gives an
  // async::Future<base::Result<T, E>>.
  template <class F>
  GuiCommands& register_async(std::string_view name, F handler);
  // A subscription: `handler(json::Value args, NotificationSender sender)` gives a
  // base::Result<T, E>. In the web view the sender pushes to the page channel named by the
  // argument "channel" (a call without a readable one fails with the web view's argument
  // error and never reaches the handler); in a browser the bridge supplies it.
  template <class F>
  GuiCommands& register_subscription(std::string_view name, F handler);

  // The web view's command table.
  std::shared_ptr<qelt::QeltCommandHandler> qelt() const { return qelt_; }
  // The browser table's entry for `name` (exact bytes), if any.
  std::optional<BrowserCommand> browser_command(std::string_view name) const;
  // A new empty slot, kept by the set until it goes.
  std::shared_ptr<SubscriptionSlot> subscription_task();

 private:
  void insert(std::string_view name, BrowserCommandKind kind, GuiCommandHandler handler);

  std::shared_ptr<qelt::QeltCommandHandler> qelt_;
  std::shared_ptr<const LivenessToken> alive_;
  std::vector<std::shared_ptr<SubscriptionSlot>> slots_;
  std::unordered_map<std::string, BrowserCommand> browser_;
};

// What the bridge is started with: each connection it installs takes a new reference to the
// same command set and reads its browser table, so commands registered later are found too.
class BrowserCommandSource {
 public:
  explicit BrowserCommandSource(std::shared_ptr<GuiCommands> commands)
      : commands_(std::move(commands)) {}
  std::shared_ptr<GuiCommands> commands() const { return commands_; }

 private:
  std::shared_ptr<GuiCommands> commands_;
};

template <class F>
GuiCommands& GuiCommands::register_command(std::string_view name, F handler) {
  insert(name, BrowserCommandKind::Plain,
         [handler = std::move(handler)](json::Value args, std::optional<NotificationSender>) {
           return async::ready(bridge_command_result(handler(std::move(args))));
         });
  return *this;
}

template <class F>
GuiCommands& GuiCommands::register_async(std::string_view name, F handler) {
  insert(name, BrowserCommandKind::Plain,
         [handler = std::move(handler)](json::Value args, std::optional<NotificationSender>) {
           return async::map(handler(std::move(args)),
                             [](auto result) { return bridge_command_result(std::move(result)); });
         });
  return *this;
}

template <class F>
GuiCommands& GuiCommands::register_subscription(std::string_view name, F handler) {
  insert(
      name, BrowserCommandKind::Subscription,
      [handler = std::move(handler)](json::Value args, std::optional<NotificationSender> sender) {
        // Both tables supply a sender for every subscription call; a caller that does not
        // is refused rather than trusted.
        if (!sender) {
          return async::ready(qelt::CommandOutcome(
              base::err(json::Value("Subscription command called without a sender"))));
        }
        return async::ready(bridge_command_result(handler(std::move(args), std::move(*sender))));
      });
  return *this;
}

}  // namespace quorvane_gui_bridge
