// The JSON records the editor's page receives for the device's typed answers: presets,
// settings, oversampling and telemetry frames. Records are document values; write them with
// write_record so that members come out sorted by name. 32-bit floats are widened exactly to
// 64 bits, floats that are not finite and absent values become null, and no member is ever
// left out. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/request_kinds.h"
#include "json/value.h"

namespace brimlet_plugin::gui {

namespace device = brimlet_core_device;

// A 32-bit float as the page reads it: the widened value, or null when not finite.
json::Value f32_value(float value);

json::Value preset_catalog_record(const device::presets::PresetCatalog& catalog);
json::Value active_preset_record(const device::ActivePresetState& state);
json::Value active_preset_change_record(const device::ActivePresetChange& change);
json::Value preset_library_record(const device::PresetLibraryState& library);
json::Value phase_mode_record(const device::PhaseModeState& state);
json::Value oversampling_state_record(const device::OversamplingState& state);
json::Value oversampling_edit_record(const device::OversamplingEditState& state);
json::Value clip_bounds_link_record(const device::ClipBoundsLinkState& state);
json::Value monitor_record(const device::MonitorState& state);
json::Value language_settings_record(const device::LanguageSettingsState& state);
json::Value diagnostic_settings_record(const device::DiagnosticSettingsState& state);
json::Value snap_adjust_record(const device::PresetChangeSnapAdjustState& state);
// {"path": the archive's path}
json::Value support_file_record(const device::requests::SupportFileCreated& created);
// Bare answers: 30 or 60; "shown"/"hidden"; "dbfs"/"lufs"; LUFS or null.
json::Value frame_rate_value(device::settings::BrimletFrameRate rate);
json::Value hover_help_value(device::settings::BrimletHoverHelp hover_help);
json::Value meter_scale_value(device::settings::BrimletMeterScale scale);
json::Value loudness_reference_value(
    const std::optional<device::settings::BrimletLoudnessReference>& reference);

// The state the page reloads after the host restored the project.
json::Value editor_state_record(const device::EditorState& state);

json::Value telemetry_frame_record(const device::telemetry::TelemetryFrame& frame);
json::Value telemetry_response_record(const device::telemetry::TelemetrySnapshot& snapshot);

// The record with every object's members in ascending byte order of their names, so that any
// writer lists them that way.
json::Value sorted_record(json::Value record);
// Compact text, members in ascending byte order of their names.
std::string write_record(const json::Value& record);

}  // namespace brimlet_plugin::gui
