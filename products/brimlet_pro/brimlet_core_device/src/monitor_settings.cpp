#include "brimlet_core_device/monitor_settings.h"

#include <fmt/format.h>

#include <array>

#include "brimlet_core_device/src/settings_sequence.h"

namespace brimlet_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

namespace {

constexpr std::array<std::string_view, 3> kMonitorTexts = {"off", "bypass", "delta"};

}  // namespace

std::string_view command_value(MonitorMode mode) {
  const auto index = static_cast<uint32_t>(mode);
  return index < kMonitorTexts.size() ? kMonitorTexts[index] : kMonitorTexts[0];
}

std::optional<MonitorMode> monitor_mode_from_command_value(std::string_view text) {
  for (uint32_t i = 0; i < kMonitorTexts.size(); ++i) {
    if (kMonitorTexts[i] == text) return static_cast<MonitorMode>(i);
  }
  return std::nullopt;
}

MonitorState monitor_state(const BrimletDeviceShared& shared) {
  return MonitorState{command_value(shared.controls->monitor_mode()),
                      shared.controls->loudness_match_enabled()};
}

base::Result<MonitorState, PelvarError> set_monitor_mode(BrimletDeviceShared& shared,
                                                         std::string_view text) {
  auto mode = monitor_mode_from_command_value(text);
  if (!mode) {
    return base::err(
        PelvarError(StatusCode::InvalidArgument, fmt::format("Unknown monitor mode: {}", text)));
  }
  shared.controls->set_monitor_mode(*mode);
  return monitor_state(shared);
}

SettingsFuture<MonitorState> get_monitor(std::shared_ptr<BrimletDeviceShared> shared) {
  return read_setting<MonitorState>(
      [shared = std::move(shared)](const settings::BrimletGlobalSettings& s) {
        shared->controls->set_loudness_match_enabled(s.monitor_loudness_match_enabled);
        return monitor_state(*shared);
      });
}

SettingsFuture<MonitorState> set_monitor_loudness_match(std::shared_ptr<BrimletDeviceShared> shared,
                                                        bool enabled) {
  using Out = base::Result<base::Unit, PelvarError>;
  auto written =
      change_setting<base::Unit>(*shared, [enabled](settings::BrimletGlobalSettings& s) -> Out {
        s.monitor_loudness_match_enabled = enabled;
        return base::Unit{};
      });
  return async::map(
      std::move(written),
      [shared = std::move(shared), enabled](Out r) -> base::Result<MonitorState, PelvarError> {
        if (!r.ok()) return base::err(std::move(r).error());
        shared->controls->set_loudness_match_enabled(enabled);
        return monitor_state(*shared);
      });
}

}  // namespace brimlet_core_device
