/*
 * Wraps the diagnosed GUI and adds the editor's own side effects to its life cycle. Size, scale,
 * parent and API calls go straight to the wrapped GUI. Showing and hiding also send a numbered
 * event once the wrapped call has succeeded, while hiding and destroying release the monitor.
 */
#include "gui/editor.h"

#include <any>

#include "gui/blocking_request.h"
#include "gui/custom_events.h"

namespace brimlet_plugin::gui {

namespace cap = zorv_clap_adapter;

BrimletEditorGui::BrimletEditorGui(
    std::shared_ptr<quorvane_plugin_diagnostics::DiagnosedGui> gui,
    std::shared_ptr<core_device_interface::EditControl> edit_control,
    std::shared_ptr<core_device_interface::DeviceNotificationSink> notifier,
    std::shared_ptr<NoticeCounter> notice_counter)
    : gui_(std::move(gui)),
      edit_control_(std::move(edit_control)),
      notifier_(std::move(notifier)),
      notice_counter_(std::move(notice_counter)) {}

// The object must already be owned by a std::shared_ptr, here and in the two getters below. Each
// returned extension shares that ownership and so keeps the whole editor alive.
std::shared_ptr<cap::PluginGuiApiSupportExtension> BrimletEditorGui::api_support() {
  return shared_from_this();
}
std::shared_ptr<cap::PluginGuiQueryExtension> BrimletEditorGui::query() {
  return shared_from_this();
}
std::shared_ptr<cap::PluginGuiMainThreadExtension> BrimletEditorGui::main_thread() {
  return shared_from_this();
}

bool BrimletEditorGui::is_api_supported(cap::GuiApi api, bool floating) const {
  return gui_->is_api_supported(api, floating);
}
std::optional<std::pair<cap::GuiApi, bool>> BrimletEditorGui::preferred_api() const {
  return gui_->preferred_api();
}
cap::PluginResult<cap::GuiSize> BrimletEditorGui::get_size() const { return gui_->get_size(); }
bool BrimletEditorGui::can_resize() const { return gui_->can_resize(); }
std::optional<cap::GuiResizeHints> BrimletEditorGui::resize_hints() const {
  return gui_->resize_hints();
}
cap::PluginResult<cap::GuiSize> BrimletEditorGui::adjust_size(cap::GuiSize size) const {
  return gui_->adjust_size(size);
}

cap::PluginStatus BrimletEditorGui::create(cap::GuiApi api, bool floating) {
  return gui_->create(api, floating);
}
cap::PluginStatus BrimletEditorGui::set_scale(double scale) { return gui_->set_scale(scale); }
cap::PluginStatus BrimletEditorGui::set_size(cap::GuiSize size) { return gui_->set_size(size); }
cap::PluginStatus BrimletEditorGui::set_parent(cap::HostWindow window) {
  return gui_->set_parent(window);
}

cap::PluginStatus BrimletEditorGui::show() {
  cap::PluginStatus shown = gui_->show();
  if (shown.ok()) emit_editor_event(kEditorShownEvent);
  return shown;
}

cap::PluginStatus BrimletEditorGui::hide() {
  // Runs before the result is known, so a failed hide still leaves the monitor released, though no
  // hidden event goes out.
  release_brimlet_monitor(edit_control_);
  cap::PluginStatus hidden = gui_->hide();
  if (hidden.ok()) emit_editor_event(kEditorHiddenEvent);
  return hidden;
}

void BrimletEditorGui::destroy() {
  // Both requests go out before the wrapped GUI is destroyed. No hidden event is sent on this
  // path.
  request_telemetry_visible(edit_control_, false);
  release_brimlet_monitor(edit_control_);
  gui_->destroy();
}

void BrimletEditorGui::emit_editor_event(std::string_view name) {
  // The std::any must hold a json::Value, because encode_brimlet_custom_event drops types it does
  // not know.
  notifier_->send(core_device_interface::CustomEvent{
      std::make_shared<const std::any>(numbered_event(name, *notice_counter_))});
}

}  // namespace brimlet_plugin::gui
