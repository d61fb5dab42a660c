#include "zorv_core_device/qelt_gui_runtime.h"

#include <fmt/format.h>

#include <utility>

namespace zorv_core_device {

zorv_clap_adapter::PluginResult<std::unique_ptr<CoreDeviceQeltGuiRuntime>>
CoreDeviceQeltGuiRuntime::create(const run_loop::RunLoopLocal& run_loop,
                                 CoreDeviceQeltGuiRuntimeConfig config) {
  auto session = quorvane_gui_bridge::GuiSession::start(run_loop, config.session,
                                                        config.product_name, config.commands);
  if (!session.ok()) {
    config.hub->report_backend_error("gui.webview_create_failed",
                                     fmt::format("Failed to create {} WebView session: {}",
                                                 config.short_name, session.error().display()));
    return base::err(std::move(session).error());
  }
  ParamSnapshotTimer timer(config.snapshot_interval, std::move(config.owner),
                           std::move(config.realtime_view), config.hub);
  timer.start(run_loop);
  return std::make_unique<CoreDeviceQeltGuiRuntime>(std::move(config.edit_control),
                                                    std::move(config.hub),
                                                    std::move(session).value(), std::move(timer));
}

CoreDeviceQeltGuiRuntime::CoreDeviceQeltGuiRuntime(
    std::shared_ptr<core_device_interface::EditControl> edit_control,
    std::shared_ptr<CoreDeviceGuiNotificationHub> hub,
    std::unique_ptr<quorvane_gui_bridge::GuiSession> session, ParamSnapshotTimer snapshot_timer)
    : edit_control_(std::move(edit_control)),
      hub_(std::move(hub)),
      session_(std::move(session)),
      snapshot_timer_(std::move(snapshot_timer)) {}

CoreDeviceQeltGuiRuntime::~CoreDeviceQeltGuiRuntime() {
  snapshot_timer_.stop();
  close_device_editor(*hub_, *edit_control_);
  // Then the members in their order: edit control, hub, session, timer.
  edit_control_.reset();
  hub_.reset();
  session_.reset();
}

zorv_clap_adapter::PluginStatus CoreDeviceQeltGuiRuntime::show(
    const run_loop::RunLoopLocal& run_loop) {
  BASE_TRY(session_->show(run_loop));
  snapshot_timer_.start(run_loop);
  return base::ok_status<zorv_clap_adapter::PluginError>();
}

zorv_clap_adapter::PluginStatus CoreDeviceQeltGuiRuntime::hide() {
  snapshot_timer_.stop();
  return session_->hide();
}

zorv_clap_adapter::PluginStatus CoreDeviceQeltGuiRuntime::set_size(uint32_t width,
                                                                   uint32_t height) {
  return session_->set_size(width, height);
}

zorv_clap_adapter::PluginStatus CoreDeviceQeltGuiRuntime::set_scale(double scale) {
  return session_->set_scale(scale);
}

}  // namespace zorv_core_device
