// The host's GUI calls on their way to the plug-in's real GUI: every call is forwarded
// unchanged, and each main-thread operation is first checked for the calling thread (a
// violation is reported and shown to the page, never refused), and a set_parent the GUI
// cannot do under the host's threading model is reported as a GUI failure. One per
// instance; holds no state that changes, so it runs on whatever thread the host calls from.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"
#include "zorv_core_device/gui_notification_hub.h"

namespace quorvane_plugin_diagnostics {

class DiagnosedGui final : public zorv_clap_adapter::PluginGuiQueryExtension,
                           public zorv_clap_adapter::PluginGuiApiSupportExtension,
                           public zorv_clap_adapter::PluginGuiMainThreadExtension {
 public:
  DiagnosedGui(DiagnosticsInstance instance,
               std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> gui,
               std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> notification_hub,
               PluginDiagnostics& diagnostics);

  // Query and API support: forwarded, no check.
  std::optional<std::pair<zorv_clap_adapter::GuiApi, bool>> preferred_api() const override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> get_size() const override;
  bool can_resize() const override;
  std::optional<zorv_clap_adapter::GuiResizeHints> resize_hints() const override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> adjust_size(
      zorv_clap_adapter::GuiSize size) const override;
  bool is_api_supported(zorv_clap_adapter::GuiApi api, bool floating) const override;

  // Main-thread operations: checked ("gui.create" ... "gui.hide"), then forwarded.
  zorv_clap_adapter::PluginStatus create(zorv_clap_adapter::GuiApi api, bool floating) override;
  void destroy() override;
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(zorv_clap_adapter::GuiSize size) override;
  zorv_clap_adapter::PluginStatus set_parent(zorv_clap_adapter::HostWindow window) override;
  zorv_clap_adapter::PluginStatus show() override;
  zorv_clap_adapter::PluginStatus hide() override;

 private:
  // Checks the calling thread for `api` and gives the wrapped main-thread interface.
  std::shared_ptr<zorv_clap_adapter::PluginGuiMainThreadExtension> checked(std::string_view api);

  const DiagnosticsInstance instance_;
  const std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> gui_;
  const std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> notification_hub_;
  PluginDiagnostics& diagnostics_;
};

}  // namespace quorvane_plugin_diagnostics
