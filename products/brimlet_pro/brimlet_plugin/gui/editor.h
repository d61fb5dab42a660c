// The instance's GUI object as the host sees it: the diagnosed web-view controller plus what
// the product does around showing, hiding and destroying the editor. The audible monitor is
// switched off before the editor is hidden or destroyed (a user never keeps listening to a
// delta or bypass monitor they can no longer see), telemetry is stopped before it is
// destroyed, and the page is told, with the next notice number, when a show or hide
// succeeded. Host GUI thread; the requests wait in place (see blocking_request.h) and hold no
// lock meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core_device_interface/notification.h"
#include "core_device_interface/sync_device.h"
#include "gui/notice_counter.h"
#include "quorvane_plugin_diagnostics/diagnosed_gui.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"

namespace brimlet_plugin::gui {

class BrimletEditorGui final : public zorv_clap_adapter::PluginGuiExtension,
                               public zorv_clap_adapter::PluginGuiApiSupportExtension,
                               public zorv_clap_adapter::PluginGuiQueryExtension,
                               public zorv_clap_adapter::PluginGuiMainThreadExtension,
                               public std::enable_shared_from_this<BrimletEditorGui> {
 public:
  BrimletEditorGui(std::shared_ptr<quorvane_plugin_diagnostics::DiagnosedGui> gui,
                   std::shared_ptr<core_device_interface::EditControl> edit_control,
                   std::shared_ptr<core_device_interface::DeviceNotificationSink> notifier,
                   std::shared_ptr<NoticeCounter> notice_counter);

  // All three views are this object.
  std::shared_ptr<zorv_clap_adapter::PluginGuiApiSupportExtension> api_support() override;
  std::shared_ptr<zorv_clap_adapter::PluginGuiQueryExtension> query() override;
  std::shared_ptr<zorv_clap_adapter::PluginGuiMainThreadExtension> main_thread() override;

  bool is_api_supported(zorv_clap_adapter::GuiApi api, bool floating) const override;
  std::optional<std::pair<zorv_clap_adapter::GuiApi, bool>> preferred_api() const override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> get_size() const override;
  bool can_resize() const override;
  std::optional<zorv_clap_adapter::GuiResizeHints> resize_hints() const override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> adjust_size(
      zorv_clap_adapter::GuiSize size) const override;

  zorv_clap_adapter::PluginStatus create(zorv_clap_adapter::GuiApi api, bool floating) override;
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(zorv_clap_adapter::GuiSize size) override;
  zorv_clap_adapter::PluginStatus set_parent(zorv_clap_adapter::HostWindow window) override;
  // A successful show is announced with "brimlet.editor_shown.v1".
  zorv_clap_adapter::PluginStatus show() override;
  // Releases the monitor first, whatever the hide then answers; a successful hide is
  // announced with "brimlet.editor_hidden.v1".
  zorv_clap_adapter::PluginStatus hide() override;
  // Stops telemetry and releases the monitor, then destroys; announces nothing.
  void destroy() override;

  // Sends the editor event `name` with the next notice number to the page.
  void emit_editor_event(std::string_view name);

 private:
  const std::shared_ptr<quorvane_plugin_diagnostics::DiagnosedGui> gui_;
  const std::shared_ptr<core_device_interface::EditControl> edit_control_;
  const std::shared_ptr<core_device_interface::DeviceNotificationSink> notifier_;
  const std::shared_ptr<NoticeCounter> notice_counter_;
};

}  // namespace brimlet_plugin::gui
