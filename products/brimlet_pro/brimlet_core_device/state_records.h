// The device's custom properties in the host project: their keys, the small records behind
// them, their exact compact-JSON bytes, how they are read back, and what an absent property
// stands for. Pure; main thread (project save and load).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "brimlet_core_device/device_settings.h"
#include "json/error.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "presets/active_preset.h"
#include "settings/global_settings.h"

namespace brimlet_core_device {

inline constexpr std::string_view kStateMetaKey = "brimlet.state-meta";
inline constexpr std::string_view kPhaseModeKey = "brimlet.phase-mode";
inline constexpr std::string_view kOversamplingKey = "brimlet.oversampling";
inline constexpr std::string_view kMeterScaleKey = "brimlet.meter-scale";
inline constexpr std::string_view kClipBoundsLinkKey = "brimlet.clip-bounds-link";
inline constexpr std::string_view kActivePresetKey = "brimlet.active-preset";

inline constexpr uint32_t kDeviceStateVersion = 1;
inline constexpr uint32_t kDeviceSchemaVersion = 4;

using CustomProperties = std::map<std::string, std::vector<uint8_t>>;

struct BrimletPersistentStateMeta {
  uint32_t device_schema_version = kDeviceSchemaVersion;
  friend bool operator==(const BrimletPersistentStateMeta&,
                         const BrimletPersistentStateMeta&) = default;
};

struct PhaseModePersistentState {
  std::string value = "linear_phase";  // checked only when applied
  friend bool operator==(const PhaseModePersistentState&, const PhaseModePersistentState&) = default;
};

// The oversampling record stores the same five fields the device holds; the numbers are not
// range-checked when read, only when applied.
using OversamplingPersistentState = OversamplingSettings;

struct ClipBoundsLinkPersistentState {
  bool linked = false;
  friend bool operator==(const ClipBoundsLinkPersistentState&,
                         const ClipBoundsLinkPersistentState&) = default;
};

// Compact JSON, keys in declaration order.
std::string write_record(const BrimletPersistentStateMeta& meta);
std::string write_record(const PhaseModePersistentState& phase_mode);
std::string write_record(const OversamplingPersistentState& oversampling);
std::string write_record(const ClipBoundsLinkPersistentState& link);
std::string write_record(const presets::ActivePresetPersistentState& active_preset);
// A bare JSON string: "dbfs" or "lufs".
std::string write_meter_scale(settings::BrimletMeterScale scale);

// Readers of one property's bytes: exactly one JSON value (white space around it allowed);
// objects skip unknown keys, refuse repeated ones and require every field; the array form in
// declaration order reads the same.
base::Result<BrimletPersistentStateMeta, json::Error> read_state_meta_record(std::string_view bytes);
base::Result<PhaseModePersistentState, json::Error> read_phase_mode_record(std::string_view bytes);
base::Result<OversamplingPersistentState, json::Error> read_oversampling_record(
    std::string_view bytes);
base::Result<ClipBoundsLinkPersistentState, json::Error> read_clip_bounds_link_record(
    std::string_view bytes);
base::Result<presets::ActivePresetPersistentState, json::Error> read_active_preset_record(
    std::string_view bytes);
base::Result<settings::BrimletMeterScale, json::Error> read_meter_scale_record(
    std::string_view bytes);

// The record of a property, its persisted default when the key is absent, or DATA_LOSS
// "Failed to restore {name}: {reader's error}".
base::Result<PhaseModePersistentState, pelvar_error::PelvarError> read_phase_mode_property(
    const CustomProperties& properties);
base::Result<OversamplingPersistentState, pelvar_error::PelvarError> read_oversampling_property(
    const CustomProperties& properties);
base::Result<ClipBoundsLinkPersistentState, pelvar_error::PelvarError>
read_clip_bounds_link_property(const CustomProperties& properties);
base::Result<presets::ActivePresetPersistentState, pelvar_error::PelvarError>
read_active_preset_property(const CustomProperties& properties);

// Absent when the state has no metadata; DATA_LOSS "Failed to restore Brimlet state metadata:
// {}" when it does not read. The schema number itself is checked by the loader.
base::Result<std::optional<BrimletPersistentStateMeta>, pelvar_error::PelvarError> read_state_meta(
    const CustomProperties& properties);

}  // namespace brimlet_core_device
