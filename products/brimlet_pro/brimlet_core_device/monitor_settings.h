// What the user hears while comparing: the monitor mode (processed, bypass or delta; the running
// device's only, never stored) and the loudness-match switch of the bypass (a per-user setting in
// settings.json, of which the control block holds a copy for the audio thread). Requests'
// threads; the file work runs on the worker pool.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "brimlet_core_device/device_shared.h"
#include "brimlet_core_device/settings_requests.h"
#include "parameters/modes.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device {

using parameters::MonitorMode;

struct MonitorState {
  std::string_view mode;  // "off", "bypass" or "delta"
  bool loudness_match = false;
  friend bool operator==(const MonitorState&, const MonitorState&) = default;
};

// "off", "bypass", "delta"; "off" for a stored value outside the vocabulary.
std::string_view command_value(MonitorMode mode);
// Exact, case-sensitive bytes; nothing for any other text.
std::optional<MonitorMode> monitor_mode_from_command_value(std::string_view text);

// The mode and switch in force, each read when the answer is built.
MonitorState monitor_state(const BrimletDeviceShared& shared);
// Stores the mode (INVALID_ARGUMENT "Unknown monitor mode: {}" stores nothing). Sends nothing:
// the monitor is not part of the project.
base::Result<MonitorState, pelvar_error::PelvarError> set_monitor_mode(BrimletDeviceShared& shared,
                                                                       std::string_view text);
// Brings the device's switch in line with settings.json, then answers the state.
SettingsFuture<MonitorState> get_monitor(std::shared_ptr<BrimletDeviceShared> shared);
// Writes the switch into settings.json and, once written, into the device.
SettingsFuture<MonitorState> set_monitor_loudness_match(std::shared_ptr<BrimletDeviceShared> shared,
                                                        bool enabled);

}  // namespace brimlet_core_device
