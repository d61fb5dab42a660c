// The device framework's page commands, the same for every device page: who the plug-in is
// ("get_plugin_info") and where it runs ("get_frontend_runtime_context"), subscriptions to
// device events and backend errors (only with a notification hub), logging from the page
// ("write_to_log"), a per-window key-value store ("get_gui_session_state",
// "set_gui_session_state"), keyboard focus back to the host ("focus_host_window", web view
// only) and the gateway to the device's commands ("execute_device_command"). Each command is
// published to both tables of a GuiCommands set (the embedded web view's and the browser
// bridge's) except the web-view-only ones, which also include the shell's resize commands and
// its native cursor command.
// Built, called and dropped on the run-loop thread (the host's GUI thread).
#pragma once

#include <memory>
#include <string_view>

#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "sylk/backend.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/host_context.h"
#include "zorv_core_device/core_device_command_handler.h"
#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_core_device {

// Sees the reply of every device command that succeeded, before the page gets it. Shared
// between threads.
class DeviceCommandResultObserver {
 public:
  virtual ~DeviceCommandResultObserver() = default;
  virtual void observe(const json::Value& reply) = 0;
};

struct ManagedGuiCommandsConfig {
  zorv_clap_adapter::HostContext host_context;
  // Only the name is used ("get_plugin_info").
  zorv_clap_adapter::PluginDescriptor descriptor;
  std::shared_ptr<CoreDeviceCommandHandler> command_handler;
  // The window's size, which the page's resize commands change.
  std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize_handle;
  // The web-view platform the window's page runs on, where a resize drag reads the pointer;
  // none for the system's.
  std::shared_ptr<sylk::Backend> web_view_backend;
  // Where "write_to_log" files a line whose entry names no target.
  std::string_view log_target;
  // Without one, the subscription commands do not exist.
  std::shared_ptr<CoreDeviceGuiNotificationHub> notification_hub;
  std::shared_ptr<DeviceCommandResultObserver> command_result_observer;
};

// A new command set with the framework's commands; callers add their own afterwards.
std::shared_ptr<quorvane_gui_bridge::GuiCommands> create_core_device_qelt_command_handler(
    ManagedGuiCommandsConfig config);

// A device command's failure as the page receives it: the JSON text "[CODE] message".
json::Value pelvar_error(const ::pelvar_error::PelvarError& error);

// What "get_frontend_runtime_context" answers, read from `host_context` once:
// {"hostFamily","hostName","os":"linux","pluginFormat","processName"}.
json::Value frontend_runtime_context(const zorv_clap_adapter::HostContext& host_context);

}  // namespace zorv_core_device
