// The built-in device inspector: an embedded page that lists every parameter of the device
// with a slider or a choice box and edits it through the standard parameter commands, for a
// device that brings no editor of its own. The GUI extension object is the GUI shell's
// controller over this factory; each window's runtime is a GUI session over a new framework
// command set (no notification hub, so no subscriptions) with "get_build_info" added.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "sylk/backend.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_core_device/core_device_command_handler.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_core_device {

// The inspector's window: 520 x 680, width 420 to 900, height 360 to 1000.
inline constexpr uint32_t kInspectorWidth = 520;
inline constexpr uint32_t kInspectorHeight = 680;
inline constexpr zorv_qelt_gui::GuiSizeLimits kInspectorLimits{420, 360, 900, 1000};
// Where the inspector page's "write_to_log" lines go unless the page names a target.
inline constexpr std::string_view kInspectorLogTarget = "zorv_core_device::inspector_gui";

class InspectorGuiFactory final : public zorv_qelt_gui::QeltGuiFactory {
 public:
  // `build_time`: when the plug-in was built, shown by the page; `backend`: the web-view
  // platform, none for the system's.
  InspectorGuiFactory(zorv_clap_adapter::HostContext host_context,
                      zorv_clap_adapter::PluginDescriptor descriptor,
                      std::shared_ptr<CoreDeviceCommandHandler> command_handler,
                      std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize,
                      std::optional<std::string_view> build_time,
                      std::shared_ptr<sylk::Backend> backend = nullptr);

  // The page's command set for one window.
  std::shared_ptr<quorvane_gui_bridge::GuiCommands> command_set() const;

  // "unsupported GUI configuration" for any API but the platform's embedded one; otherwise
  // the GUI session's answer.
  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
  create_gui_runtime(const run_loop::RunLoopLocal& run_loop, zorv_clap_adapter::GuiApi api,
                     bool is_floating, uint32_t width, uint32_t height,
                     const zorv_qelt_gui::ParentWindowHandle& parent) override;

 private:
  zorv_clap_adapter::HostContext host_context_;
  zorv_clap_adapter::PluginDescriptor descriptor_;
  std::shared_ptr<CoreDeviceCommandHandler> command_handler_;
  std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize_;
  std::optional<std::string_view> build_time_;
  std::shared_ptr<sylk::Backend> backend_;
};

// The GUI extension object for `host`'s instance, answering the standard parameter commands
// of the device behind `owner`, `view` and `edit`.
std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> create_inspector_gui(
    const zorv_clap_adapter::PluginDescriptor& descriptor,
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::EditControl> edit, zorv_clap_adapter::PluginHost host,
    std::optional<std::string_view> build_time);

}  // namespace zorv_core_device
