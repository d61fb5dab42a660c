#include "zorv_core_device/inspector_gui.h"

#include <string>
#include <utility>

#include "quorvane_gui_bridge/gui_session.h"
#include "zorv_core_device/managed_gui_commands.h"
#include "zorv_core_device/src/builtin_page_session.h"
#include "zorv_core_device/src/builtin_page_texts.h"
#include "zorv_qelt_gui/controller.h"

namespace zorv_core_device {

InspectorGuiFactory::InspectorGuiFactory(zorv_clap_adapter::HostContext host_context,
                                         zorv_clap_adapter::PluginDescriptor descriptor,
                                         std::shared_ptr<CoreDeviceCommandHandler> command_handler,
                                         std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize,
                                         std::optional<std::string_view> build_time,
                                         std::shared_ptr<sylk::Backend> backend)
    : host_context_(std::move(host_context)),
      descriptor_(descriptor),
      command_handler_(std::move(command_handler)),
      resize_(std::move(resize)),
      build_time_(build_time),
      backend_(std::move(backend)) {}

std::shared_ptr<quorvane_gui_bridge::GuiCommands> InspectorGuiFactory::command_set() const {
  auto commands = create_core_device_qelt_command_handler(ManagedGuiCommandsConfig{
      .host_context = host_context_,
      .descriptor = descriptor_,
      .command_handler = command_handler_,
      .resize_handle = resize_,
      .web_view_backend = backend_,
      .log_target = kInspectorLogTarget,
  });
  commands->register_command(
      "get_build_info",
      [build_time = build_time_](json::Value) -> base::Result<json::Value, json::Value> {
        json::Value time = build_time ? json::Value(*build_time) : json::Value();
        return json::Value(json::Object{{"build_timestamp", std::move(time)}});
      });
  return commands;
}

zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
InspectorGuiFactory::create_gui_runtime(const run_loop::RunLoopLocal& run_loop,
                                        zorv_clap_adapter::GuiApi api, bool, uint32_t width,
                                        uint32_t height,
                                        const zorv_qelt_gui::ParentWindowHandle& parent) {
  BASE_TRY(check_builtin_page_api(api));
  auto session = quorvane_gui_bridge::GuiSession::start(
      run_loop,
      builtin_page_session(std::string(builtin_pages::k_inspector), descriptor_, width, height,
                           parent, backend_),
      descriptor_.name, command_set());
  if (!session.ok()) return base::err(std::move(session).error());
  return std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>(std::move(session).value());
}

std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> create_inspector_gui(
    const zorv_clap_adapter::PluginDescriptor& descriptor,
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::EditControl> edit, zorv_clap_adapter::PluginHost host,
    std::optional<std::string_view> build_time) {
  // The inspector's limits are constants that hold, so the handle is always made.
  auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(kInspectorWidth, kInspectorHeight,
                                                           kInspectorLimits, host.gui);
  auto factory =
      std::make_unique<InspectorGuiFactory>(host.host_context, descriptor,
                                            create_standard_core_device_command_handler(
                                                std::move(owner), std::move(view), std::move(edit)),
                                            *resize, build_time);
  return zorv_qelt_gui::QeltGuiController::make(std::move(factory), std::move(resize).value(),
                                                std::move(host.host_context));
}

}  // namespace zorv_core_device
