// What an open device editor does besides showing its page: a repeating snapshot of every
// parameter value pushed to the page's device-event subscribers, and, when the window
// closes, the end of every parameter gesture the device still has open. The snapshot
// timer's callback and the close run on the run-loop thread (the host's GUI thread).
#pragma once

#include <memory>

#include "base/result.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "run_loop/platform.h"
#include "run_loop/run_loop.h"
#include "run_loop_timer/timer.h"
#include "zorv_core_device/gui_notification_hub.h"

namespace zorv_core_device {

// One {"param_id","value"} object per listed parameter, in list order, with each value
// clamped to 0..1 (a value that is not finite becomes 0). A parameter whose value cannot be
// read is left out; a list that cannot be read is the error.
base::Result<json::Array, pelvar_error::PelvarError> snapshot_param_values(
    const core_device_interface::OwnerInterface& owner,
    const core_device_interface::RealtimeView& view);

// Pushes a snapshot to the hub at every firing while started. A list failure is reported
// once per distinct text as the backend error "gui.param_snapshot_failed"; the next firing
// tries again.
class ParamSnapshotTimer {
 public:
  ParamSnapshotTimer(run_loop::Clock::duration interval,
                     std::shared_ptr<core_device_interface::OwnerInterface> owner,
                     std::shared_ptr<core_device_interface::RealtimeView> view,
                     std::shared_ptr<CoreDeviceGuiNotificationHub> hub);

  // The first snapshot one interval from now; nothing when started already.
  void start(const run_loop::RunLoopLocal& run_loop) { timer_.start(run_loop); }
  void stop() { timer_.stop(); }
  bool is_started() const { return timer_.is_started(); }

 private:
  run_loop_timer::Timer timer_;
};

// The close of an editor window: every gesture the hub has seen the device open and not end
// is ended (each once; a failure is logged at warning level and the others still ended), then
// the hub's subscribers are dropped.
void close_device_editor(CoreDeviceGuiNotificationHub& hub,
                         core_device_interface::EditControl& edit);

}  // namespace zorv_core_device
