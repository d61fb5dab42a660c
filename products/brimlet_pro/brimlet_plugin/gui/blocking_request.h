// Device requests that native GUI code makes in the middle of a host callback and waits for
// in place: switching telemetry visibility and releasing the monitor. On the run-loop thread
// the wait keeps the run loop's private mode turning (its callbacks, tasks and timers may
// run inside the call); on any other thread, and where turning the run loop is not allowed
// (inside the GUI shell's runtime registry, inside another wait), the thread parks until the
// device wakes it, so no wait ever stops the host for nesting. Failures end in one Warn line
// and never reach the caller, whose host callback result must not change because of them.
#pragma once

#include <memory>

#include "async/future.h"
#include "async/wait_in_place.h"
#include "base/result.h"
#include "core_device_interface/sync_device.h"
#include "gui/device_request.h"
#include "run_loop/error.h"
#include "run_loop/run_loop.h"
#include "zorv_qelt_gui/gui_runtime.h"

namespace brimlet_plugin::gui {

inline constexpr std::string_view kDeviceRequestLogTarget =
    "brimlet_pro_plugin::gui::device_request";
inline constexpr std::string_view kEditorLogTarget = "brimlet_pro_plugin::gui::editor";

// The request's reply or device error, or the run-loop error when the request was not run.
template <class Kind>
using BlockingOutcome = base::Result<DeviceReply<Kind>, run_loop::Error>;

template <class Kind>
BlockingOutcome<Kind> block_on_device_request(async::Future<DeviceReply<Kind>> request) {
  if (run_loop::RunLoop::is_run_loop_thread()) {
    auto local = run_loop::RunLoop::current_local();
    // The request is dropped unpolled: nothing reaches the device.
    if (!local.ok()) return base::err(local.error());
    // A runtime operation or drop of the shell is under way: its own work could not run in
    // the turn anyway. (The device answers these requests at once.)
    if (!zorv_qelt_gui::runtime_registry_held()) return local->block_on(std::move(request));
  }
  return async::wait_in_place(std::move(request));
}

// Sets the device's telemetry visibility and waits for it.
void request_telemetry_visible(const std::shared_ptr<core_device_interface::EditControl>& edit,
                               bool visible);
// Sets the device's monitor to "off" and waits for it.
void release_brimlet_monitor(const std::shared_ptr<core_device_interface::EditControl>& edit);

// The Warn line of each outcome, if any.
void report_telemetry_visible(
    const BlockingOutcome<brimlet_core_device::requests::SetTelemetryVisible>& outcome);
void report_monitor_release(
    const BlockingOutcome<brimlet_core_device::requests::SetMonitorMode>& outcome);

}  // namespace brimlet_plugin::gui
