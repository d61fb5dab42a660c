#include "gui/blocking_request.h"

#include "zorv_log/log.h"

namespace brimlet_plugin::gui {

namespace rq = brimlet_core_device::requests;

void report_telemetry_visible(const BlockingOutcome<rq::SetTelemetryVisible>& outcome) {
  if (!outcome.ok()) {
    ZLOG_WARN(kDeviceRequestLogTarget, "failed to wait for Brimlet telemetry visibility: {}",
              run_loop::error_text(outcome.error()));
  } else if (!outcome.value().ok()) {
    ZLOG_WARN(kDeviceRequestLogTarget, "failed to update Brimlet telemetry visibility: {}",
              outcome.value().error().display());
  }
}

void report_monitor_release(const BlockingOutcome<rq::SetMonitorMode>& outcome) {
  if (!outcome.ok()) {
    ZLOG_WARN(kEditorLogTarget, "failed to wait for Brimlet monitor release: {}",
              run_loop::error_text(outcome.error()));
  } else if (!outcome.value().ok()) {
    ZLOG_WARN(kEditorLogTarget, "failed to release Brimlet monitor: {}",
              outcome.value().error().display());
  }
}

void request_telemetry_visible(const std::shared_ptr<core_device_interface::EditControl>& edit,
                               bool visible) {
  report_telemetry_visible(block_on_device_request<rq::SetTelemetryVisible>(
      send_device_request<rq::SetTelemetryVisible>(edit, {visible})));
}

void release_brimlet_monitor(const std::shared_ptr<core_device_interface::EditControl>& edit) {
  report_monitor_release(block_on_device_request<rq::SetMonitorMode>(
      send_device_request<rq::SetMonitorMode>(edit, {"off"})));
}

}  // namespace brimlet_plugin::gui
