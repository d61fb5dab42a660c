#include "quorvane_plugin_diagnostics/diagnosed_gui.h"

#include "zorv_core_device/gui_main_thread_violation.h"

namespace quorvane_plugin_diagnostics {

namespace cap = zorv_clap_adapter;

namespace {

// A wrapped object without the asked interface answers as a GUI that cannot do it.
cap::PluginError missing_interface() { return cap::PluginError::invalid_state(); }

}  // namespace

DiagnosedGui::DiagnosedGui(
    DiagnosticsInstance instance, std::shared_ptr<cap::PluginGuiExtension> gui,
    std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> notification_hub,
    PluginDiagnostics& diagnostics)
    : instance_(std::move(instance)),
      gui_(std::move(gui)),
      notification_hub_(std::move(notification_hub)),
      diagnostics_(diagnostics) {}

std::optional<std::pair<cap::GuiApi, bool>> DiagnosedGui::preferred_api() const {
  auto query = gui_->query();
  return query ? query->preferred_api() : std::nullopt;
}

cap::PluginResult<cap::GuiSize> DiagnosedGui::get_size() const {
  auto query = gui_->query();
  if (!query) return base::err(missing_interface());
  return query->get_size();
}

bool DiagnosedGui::can_resize() const {
  auto query = gui_->query();
  return query && query->can_resize();
}

std::optional<cap::GuiResizeHints> DiagnosedGui::resize_hints() const {
  auto query = gui_->query();
  return query ? query->resize_hints() : std::nullopt;
}

cap::PluginResult<cap::GuiSize> DiagnosedGui::adjust_size(cap::GuiSize size) const {
  auto query = gui_->query();
  if (!query) return base::err(missing_interface());
  return query->adjust_size(size);
}

bool DiagnosedGui::is_api_supported(cap::GuiApi api, bool floating) const {
  auto support = gui_->api_support();
  return support && support->is_api_supported(api, floating);
}

std::shared_ptr<cap::PluginGuiMainThreadExtension> DiagnosedGui::checked(std::string_view api) {
  zorv_core_device::report_gui_main_thread_violation(diagnostics_, instance_.host_context,
                                                     *notification_hub_, api);
  return gui_->main_thread();
}

cap::PluginStatus DiagnosedGui::create(cap::GuiApi api, bool floating) {
  auto gui = checked("gui.create");
  if (!gui) return base::err(missing_interface());
  return gui->create(api, floating);
}

void DiagnosedGui::destroy() {
  if (auto gui = checked("gui.destroy")) gui->destroy();
}

cap::PluginStatus DiagnosedGui::set_scale(double scale) {
  auto gui = checked("gui.set_scale");
  if (!gui) return base::err(missing_interface());
  return gui->set_scale(scale);
}

cap::PluginStatus DiagnosedGui::set_size(cap::GuiSize size) {
  auto gui = checked("gui.set_size");
  if (!gui) return base::err(missing_interface());
  return gui->set_size(size);
}

cap::PluginStatus DiagnosedGui::set_parent(cap::HostWindow window) {
  auto gui = checked("gui.set_parent");
  if (!gui) return base::err(missing_interface());
  cap::PluginStatus result = gui->set_parent(window);
  if (!result.ok() &&
      result.error().kind() == cap::PluginError::Kind::UnsupportedHostGuiThreadingModel) {
    diagnostics_.report_gui_failure(instance_, GuiFailureKind::unsupported_host_threading,
                                    "set_parent", result.error());
  }
  return result;
}

cap::PluginStatus DiagnosedGui::show() {
  auto gui = checked("gui.show");
  if (!gui) return base::err(missing_interface());
  return gui->show();
}

cap::PluginStatus DiagnosedGui::hide() {
  auto gui = checked("gui.hide");
  if (!gui) return base::err(missing_interface());
  return gui->hide();
}

}  // namespace quorvane_plugin_diagnostics
