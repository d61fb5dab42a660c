// The live editor of one device while its window is open: the GUI session (the web view in
// the host's window, and the browser bridge when the settings enable it) with the device
// framework's two duties: a snapshot of every parameter value pushed to the page at a fixed
// interval while the editor is shown, and, when the window closes, the end of every gesture
// the device still has open and the drop of the hub's subscribers. The hub and the device
// outlive it; the next window gets a new runtime on the same hub. Made, driven and dropped
// on the run-loop thread (the host's GUI thread).
#pragma once

#include <memory>
#include <string>

#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "qelt/page_load_monitor.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "quorvane_gui_bridge/gui_session.h"
#include "run_loop/platform.h"
#include "run_loop/run_loop.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_core_device/param_snapshot.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace zorv_core_device {

struct CoreDeviceQeltGuiRuntimeConfig {
  // Handed unchanged to the GUI session.
  zorv_qelt_gui::QeltWebViewSessionConfig session;
  run_loop::Clock::duration snapshot_interval;
  std::shared_ptr<core_device_interface::OwnerInterface> owner;
  std::shared_ptr<core_device_interface::RealtimeView> realtime_view;
  std::shared_ptr<core_device_interface::EditControl> edit_control;
  std::shared_ptr<CoreDeviceGuiNotificationHub> hub;
  // The page commands (create_core_device_qelt_command_handler plus the product's own).
  std::shared_ptr<quorvane_gui_bridge::GuiCommands> commands;
  // Finds the settings that may switch the browser bridge on ("Brimlet Pro").
  std::string product_name;
  // Names the editor in a creation failure ("Brimlet").
  std::string short_name;
};

class CoreDeviceQeltGuiRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  // Starts the session and the snapshot timer (the first snapshot one interval later). A
  // session that cannot start is reported to the hub as the backend error
  // "gui.webview_create_failed" ("Failed to create {short name} WebView session: {error}")
  // and answered unchanged.
  static zorv_clap_adapter::PluginResult<std::unique_ptr<CoreDeviceQeltGuiRuntime>> create(
      const run_loop::RunLoopLocal& run_loop, CoreDeviceQeltGuiRuntimeConfig config);

  // Closes the editor: the timer stops, open gestures are ended, the hub's subscribers are
  // dropped, then the session goes.
  ~CoreDeviceQeltGuiRuntime() override;

  // The snapshots run again after a successful show and stop before a hide.
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal& run_loop) override;
  zorv_clap_adapter::PluginStatus hide() override;
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override;
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;

  qelt::PageLoadMonitor page_load_monitor() const { return session_->page_load_monitor(); }
  bool snapshots_running() const { return snapshot_timer_.is_started(); }

  CoreDeviceQeltGuiRuntime(std::shared_ptr<core_device_interface::EditControl> edit_control,
                           std::shared_ptr<CoreDeviceGuiNotificationHub> hub,
                           std::unique_ptr<quorvane_gui_bridge::GuiSession> session,
                           ParamSnapshotTimer snapshot_timer);

 private:
  std::shared_ptr<core_device_interface::EditControl> edit_control_;
  std::shared_ptr<CoreDeviceGuiNotificationHub> hub_;
  std::unique_ptr<quorvane_gui_bridge::GuiSession> session_;
  ParamSnapshotTimer snapshot_timer_;
};

}  // namespace zorv_core_device
