#include "zorv_core_device/managed_gui_commands.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "async/future.h"
#include "quorvane_gui_bridge/bridge_adaptors.h"
#include "zorv_core_device/gui_command_requests.h"
#include "zorv_core_device/gui_log.h"
#include "zorv_core_device/gui_session_state_store.h"
#include "zorv_host_context/host_kind.h"
#include "zorv_host_context/system_context.h"
#include "zorv_qelt_gui/commands/cursor.h"
#include "zorv_qelt_gui/commands/resize.h"
#include "zorv_qelt_gui/screen_mouse_position.h"
#include "zorv_qelt_gui/system_web_backend.h"

namespace zorv_core_device {

namespace {

using quorvane_gui_bridge::bridge_argument;
using quorvane_gui_bridge::GuiCommands;
using quorvane_gui_bridge::NotificationSender;
using Answer = base::Result<json::Value, json::Value>;

json::Value ok_answer() { return json::Value(json::Object{{"ok", true}}); }

std::string_view plugin_format_name(zorv_clap_adapter::PluginFormat format) {
  switch (format) {
    case zorv_clap_adapter::PluginFormat::Vst3:
      return "vst3";
    case zorv_clap_adapter::PluginFormat::Au:
      return "au";
    case zorv_clap_adapter::PluginFormat::Aax:
      return "aax";
    case zorv_clap_adapter::PluginFormat::Clap:
      return "unknown";
  }
  return "unknown";
}

// The page names the system as the reports and support files do.
constexpr std::string_view kOs = zorv_host_context::SystemContext::kOsName;

void publish_subscriptions(GuiCommands& commands,
                           const std::shared_ptr<CoreDeviceGuiNotificationHub>& hub) {
  commands.register_subscription("subscribe_device_events",
                                 [hub](json::Value, NotificationSender sender) -> Answer {
                                   BASE_TRY(hub->subscribe_device_events(std::move(sender)));
                                   return ok_answer();
                                 });
  commands.register_subscription("subscribe_backend_errors",
                                 [hub](json::Value, NotificationSender sender) -> Answer {
                                   BASE_TRY(hub->subscribe_backend_errors(std::move(sender)));
                                   return ok_answer();
                                 });
}

void publish_session_state(GuiCommands& commands) {
  auto store = std::make_shared<GuiSessionStateStore>();
  commands.register_command("get_gui_session_state", [store](json::Value args) -> Answer {
    auto request = bridge_argument<GuiSessionStateGetRequest>(args, "request");
    if (!request.ok()) return base::err(std::move(request).error());
    return store->get(request->key);
  });
  commands.register_command("set_gui_session_state", [store](json::Value args) -> Answer {
    auto request = bridge_argument<GuiSessionStateSetRequest>(args, "request");
    if (!request.ok()) return base::err(std::move(request).error());
    return store->set(std::move(request->key), std::move(request->value));
  });
}

void publish_device_commands(GuiCommands& commands,
                             std::shared_ptr<CoreDeviceCommandHandler> handler,
                             std::shared_ptr<DeviceCommandResultObserver> observer) {
  commands.register_async(
      "execute_device_command",
      [handler = std::move(handler), observer = std::move(observer)](json::Value args) {
        auto request = bridge_argument<ExecuteCommandRequest>(args, "request");
        if (!request.ok()) return async::ready(Answer(base::err(std::move(request).error())));
        return async::map(
            handler->handle_command(std::move(request->command)),
            [observer](DeviceCommandReply reply) -> Answer {
              if (!reply.ok()) return base::err(pelvar_error(reply.error()));
              if (observer) observer->observe(*reply);
              return json::Value(json::Object{{"ok", true}, {"result", std::move(reply).value()}});
            });
      });
}

void register_focus_command(qelt::QeltCommandHandler& table) {
  table.register_command("focus_host_window", [](qelt::CommandContext context) -> Answer {
    auto focused = context.webview().post_focus_parent();
    if (!focused.ok()) {
      return base::err(json::Value(fmt::format("focus_parent failed: {}", focused.error().text())));
    }
    return ok_answer();
  });
}

void register_resize_commands(qelt::QeltCommandHandler& table,
                              std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize,
                              std::shared_ptr<sylk::Backend> backend) {
  zorv_qelt_gui::MousePositionSource pointer = zorv_qelt_gui::screen_mouse_position(
      backend ? std::move(backend) : zorv_qelt_gui::system_web_backend(), resize);
  zorv_qelt_gui::commands::register_resize_commands(
      table,
      [resize = std::move(resize)](
          const qelt::WebViewDispatch& webview,
          zorv_qelt_gui::GuiSize size) -> base::Result<zorv_qelt_gui::GuiSize, std::string> {
        auto applied = resize->request_resize(size.width, size.height, webview);
        if (!applied.ok()) return base::err(std::string(applied.error().display()));
        return zorv_qelt_gui::GuiSize{applied->first, applied->second};
      },
      std::move(pointer));
}

}  // namespace

json::Value pelvar_error(const ::pelvar_error::PelvarError& error) {
  return json::Value(error.display());
}

json::Value frontend_runtime_context(const zorv_clap_adapter::HostContext& host_context) {
  const zorv_host_context::DetectedHost host = host_context.host();
  // Keys in ascending byte order, as every object the framework writes.
  return json::Value(json::Object{
      {"hostFamily", std::string(zorv_host_context::host_family_id(host.kind))},
      {"hostName", host.name},
      {"os", std::string(kOs)},
      {"pluginFormat", std::string(plugin_format_name(host_context.format()))},
      {"processName", host.process_name},
  });
}

std::shared_ptr<GuiCommands> create_core_device_qelt_command_handler(
    ManagedGuiCommandsConfig config) {
  std::shared_ptr<GuiCommands> commands = GuiCommands::create();

  commands->register_command("get_plugin_info",
                             [name = std::string(config.descriptor.name)](json::Value) -> Answer {
                               return json::Value(json::Object{{"plugin_name", name}});
                             });
  if (config.notification_hub) publish_subscriptions(*commands, config.notification_hub);
  commands->register_command("write_to_log",
                             [target = config.log_target](json::Value args) -> Answer {
                               auto entry = bridge_argument<WriteGuiLogRequest>(args, "entry");
                               if (!entry.ok()) return base::err(std::move(entry).error());
                               write_gui_log(*entry, target);
                               return ok_answer();
                             });
  register_focus_command(*commands->qelt());
  commands->register_command("get_frontend_runtime_context",
                             [context = frontend_runtime_context(config.host_context)](
                                 json::Value) -> Answer { return context; });
  publish_session_state(*commands);
  publish_device_commands(*commands, std::move(config.command_handler),
                          std::move(config.command_result_observer));
  register_resize_commands(*commands->qelt(), std::move(config.resize_handle),
                           std::move(config.web_view_backend));
  zorv_qelt_gui::commands::register_native_cursor_bridge_commands(*commands->qelt());
  return commands;
}

}  // namespace zorv_core_device
