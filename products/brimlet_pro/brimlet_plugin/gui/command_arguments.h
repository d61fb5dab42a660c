// Reading a page command's arguments out of its command object. Each reader takes the
// command object and gives the typed payload of its device request, or an INVALID_ARGUMENT
// error with the message the page shows. A command value that is not an object reads as if
// every member were missing. Values the device checks itself (preset ids and names, mode and
// language spellings, factors and orders) pass through unchecked. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "brimlet_core_device/request_kinds.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_plugin::gui::command {

namespace requests = brimlet_core_device::requests;
namespace settings = brimlet_core_device::settings;

template <class T>
using Argument = base::Result<T, pelvar_error::PelvarError>;

Argument<std::string> apply_preset(const json::Value& command);
Argument<std::string> delete_user_preset(const json::Value& command);
Argument<std::string> overwrite_user_preset(const json::Value& command);
Argument<std::string> save_user_preset(const json::Value& command);
Argument<requests::RenameUserPreset::Payload> rename_user_preset(const json::Value& command);
Argument<std::string> set_phase_mode(const json::Value& command);
Argument<std::string> set_monitor_mode(const json::Value& command);
Argument<std::string> set_language(const json::Value& command);

// A member that must be JSON true or false; anything else fails with `message`.
Argument<bool> required_bool(const json::Value& command, std::string_view key,
                             std::string_view message);
Argument<bool> set_monitor_loudness_match(const json::Value& command);
Argument<bool> set_preset_change_snap_adjust(const json::Value& command);
// true: consent granted; false: declined.
Argument<bool> set_diagnostic_settings(const json::Value& command);

Argument<settings::BrimletHoverHelp> set_hover_help(const json::Value& command);
Argument<settings::BrimletMeterScale> set_meter_scale(const json::Value& command);
Argument<settings::BrimletFrameRate> set_frame_rate(const json::Value& command);
Argument<std::optional<settings::BrimletLoudnessReference>> set_loudness_reference(
    const json::Value& command);
Argument<std::optional<uint64_t>> telemetry_cursor(const json::Value& command);

// Absent when the key is missing; "{key} must be an unsigned integer" for anything but a
// non-negative JSON integer; "{key} is out of range" above 32 bits.
Argument<std::optional<uint32_t>> optional_u32(const json::Value& command, std::string_view key);
Argument<brimlet_core_device::presets::PresetStepDirection> step_active_preset(
    const json::Value& command);
Argument<brimlet_core_device::SetOversamplingPayload> set_oversampling(const json::Value& command);
// Never fails: locale "en" unless a string is given, section only when a string is given.
requests::OpenHelpDocument::Payload open_help_document(const json::Value& command);

// The error for a command whose type is unknown, or missing when "type" is not a string.
pelvar_error::PelvarError unsupported_brimlet_custom_command(const json::Value& command);

}  // namespace brimlet_plugin::gui::command
