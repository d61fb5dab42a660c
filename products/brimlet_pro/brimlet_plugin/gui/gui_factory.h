// The product's GUI factory: what the GUI shell asks for a live editor. Each runtime gets a
// fresh command set (the framework's page commands with the product's device commands, page
// diagnostics and the product's runtime commands), the embedded editor archive in a web view,
// telemetry switched on, and the page's load clock running; the runtime comes wrapped so that
// telemetry follows the editor's visibility and its first failures are reported. One per
// instance, owned by the controller; called on the GUI thread (the run-loop thread) only.
#pragma once

#include <array>

#include <chrono>
#include <memory>
#include <string_view>

#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "gui/notice_counter.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "sylk/backend.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace brimlet_plugin::gui {

inline constexpr std::string_view kGuiLogTarget = "brimlet_pro_plugin::gui";
// The scheme the archive is served under and the page the editor opens.
inline constexpr std::string_view kEditorScheme = "qelt-plugin";
inline constexpr std::string_view kEditorStartUrl = "qelt-plugin://localhost/";
// How often the page gets every parameter's value while it is shown.
inline constexpr std::chrono::milliseconds kParamSnapshotInterval{16};
// The name in the framework's creation-failure message.
inline constexpr std::string_view kEditorShortName = "Brimlet";
// The page's background (its style sheet's --bg), shown from the window's first moment so that
// the editor never opens on the toolkit's grey.
inline constexpr std::array<uint8_t, 4> kEditorBackground = {0x15, 0x17, 0x1b, 0xff};

struct BrimletGuiFactoryConfig {
  zorv_clap_adapter::HostContext host_context;
  quorvane_plugin_diagnostics::DiagnosticsInstance instance;
  zorv_clap_adapter::PluginDescriptor descriptor;
  std::shared_ptr<core_device_interface::OwnerInterface> owner_interface;
  std::shared_ptr<core_device_interface::RealtimeView> realtime_view;
  std::shared_ptr<core_device_interface::EditControl> edit_control;
  std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> hub;
  std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize_handle;
  std::shared_ptr<NoticeCounter> notice_counter;
  // The process-wide diagnostics (reports, consent).
  quorvane_plugin_diagnostics::PluginDiagnostics* diagnostics = nullptr;
  // The web-view platform; none: the system's. Tests give a recording one.
  std::shared_ptr<sylk::Backend> web_view_backend;
  // Told (closed, destroyed) when the system's platform is lost while the editor is open.
  std::shared_ptr<zorv_clap_adapter::HostGui> host_gui;
};

class BrimletGuiFactory final : public zorv_qelt_gui::QeltGuiFactory {
 public:
  explicit BrimletGuiFactory(BrimletGuiFactoryConfig config) : config_(std::move(config)) {}

  // The system's web platform must be able to run, unless a test gave its own.
  base::Status<std::string> can_open() override;
  std::optional<std::array<uint8_t, 4>> page_background() const override {
    return kEditorBackground;
  }

  // "unsupported GUI configuration" for a floating window (no web view, no report); a web
  // view that cannot be made is reported as "gui.creation_failed" at "create_webview".
  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
  create_gui_runtime(const run_loop::RunLoopLocal& run_loop, zorv_clap_adapter::GuiApi api,
                     bool is_floating, uint32_t width, uint32_t height,
                     const zorv_qelt_gui::ParentWindowHandle& parent) override;

 private:
  const BrimletGuiFactoryConfig config_;
};

}  // namespace brimlet_plugin::gui
