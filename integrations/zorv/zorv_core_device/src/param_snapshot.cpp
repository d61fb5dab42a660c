#include "zorv_core_device/param_snapshot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zorv_log/log.h"

namespace zorv_core_device {

namespace {

constexpr std::string_view kTarget = "zorv_core_device::qelt_gui_runtime";

double clamped(double value) {
  if (!std::isfinite(value)) return 0.0;
  return std::min(1.0, std::max(0.0, value));
}

}  // namespace

base::Result<json::Array, pelvar_error::PelvarError> snapshot_param_values(
    const core_device_interface::OwnerInterface& owner,
    const core_device_interface::RealtimeView& view) {
  auto params = owner.list_param_info();
  if (!params.ok()) return base::err(std::move(params).error());
  json::Array values;
  values.reserve(params->size());
  for (const auto& info : *params) {
    auto value = view.param_base_value(info.id);
    if (!value.ok()) continue;
    values.push_back(CoreDeviceGuiNotificationHub::param_value_to_json(info.id, clamped(*value)));
  }
  return values;
}

ParamSnapshotTimer::ParamSnapshotTimer(run_loop::Clock::duration interval,
                                       std::shared_ptr<core_device_interface::OwnerInterface> owner,
                                       std::shared_ptr<core_device_interface::RealtimeView> view,
                                       std::shared_ptr<CoreDeviceGuiNotificationHub> hub)
    : timer_(interval, [owner = std::move(owner), view = std::move(view),
                        hub = std::move(hub)](run_loop::RunLoopLocal&) {
        auto values = snapshot_param_values(*owner, *view);
        if (!values.ok()) {
          hub->report_backend_error("gui.param_snapshot_failed", values.error().display());
          return;
        }
        hub->notify_param_values(std::move(values).value());
      }) {}

void close_device_editor(CoreDeviceGuiNotificationHub& hub,
                         core_device_interface::EditControl& edit) {
  for (const uint32_t id : hub.take_open_param_gestures()) {
    auto ended = edit.end_param_gesture(id);
    if (!ended.ok()) {
      ZLOG_WARN(kTarget, "failed to end parameter gesture {}: {}", id, ended.error().display());
    }
  }
  hub.clear_subscribers();
}

}  // namespace zorv_core_device
