// The device settings the editor shows beside the parameters: phase mode, oversampling (mode,
// custom factor, IIR filter order, ADAA), strict ceiling and the clip-bounds link. Their
// command texts and labels, the option lists and records the editor receives, and the checks
// of requested values. Pure values and functions; any thread but the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "parameters/control_state.h"
#include "parameters/modes.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device {

using parameters::OversamplingMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

// One entry of an option list: the command text and the text shown.
struct SettingOption {
  std::string_view value;
  std::string_view label;
  friend bool operator==(const SettingOption&, const SettingOption&) = default;
};

// Command texts ("linear_phase", "minimum_phase"; "off" ... "maximum"; "off", "hard_clip",
// "limiter"). A stored mode outside the vocabulary reads as "balanced", a strict ceiling as "off".
std::string_view command_value(PhaseMode mode);
std::string_view command_value(OversamplingMode mode);
std::string_view command_value(StrictCeiling mode);
// Exact, case-sensitive bytes; nothing for any other text.
std::optional<PhaseMode> phase_mode_from_command_value(std::string_view text);
std::optional<StrictCeiling> strict_ceiling_from_command_value(std::string_view text);

// "Linear Phase", "Minimum Phase"; "1x (Off)" ... ("custom" has none); "Off", "Hard Clip",
// "Limiter".
std::string_view label(PhaseMode mode);
std::optional<std::string_view> label(OversamplingMode mode);
std::string_view label(StrictCeiling mode);

// The factor of an oversampling mode: the custom factor when it is 2, 8, 32 or 64 (else 8) for
// the custom mode, 4 for a mode outside the vocabulary.
uint32_t oversampling_factor(uint32_t mode, uint32_t custom_factor);

// The five oversampling settings as one complete record, as the project stores them.
struct OversamplingSettings {
  uint32_t mode = static_cast<uint32_t>(OversamplingMode::Balanced);
  uint32_t custom_factor = 8;
  uint32_t filter_order = 8;
  StrictCeiling strict_ceiling = StrictCeiling::Limiter;
  bool adaa_enabled = true;
  friend bool operator==(const OversamplingSettings&, const OversamplingSettings&) = default;
};

// The settings a project stands for when it stores none: balanced, factor 8, order 8, limiter,
// ADAA on (not the quality mode a new device starts with).
inline constexpr OversamplingSettings kPersistedDefaultOversampling{};

// Refusals are INVALID_ARGUMENT naming the refused value.
base::Result<uint32_t, pelvar_error::PelvarError> parse_oversampling_mode(std::string_view text);
base::Result<uint32_t, pelvar_error::PelvarError> parse_custom_factor(uint32_t factor);
base::Result<uint32_t, pelvar_error::PelvarError> parse_filter_order(uint32_t order);
base::Result<PhaseMode, pelvar_error::PelvarError> parse_phase_mode(std::string_view text);
// Checks a complete record: mode 0..5, then the custom factor, then the filter order.
base::Status<pelvar_error::PelvarError> check_oversampling_settings(const OversamplingSettings& s);

// The payload of "brimlet.set_oversampling": absent fields keep the stored value.
struct SetOversamplingPayload {
  std::string mode;
  std::optional<uint32_t> custom_factor;
  std::optional<uint32_t> filter_order;
  std::optional<bool> adaa_enabled;
  std::optional<std::string> strict_ceiling;
};

struct PhaseModeState {
  std::string_view value;  // command text of the phase mode in force
  std::vector<SettingOption> options;
  friend bool operator==(const PhaseModeState&, const PhaseModeState&) = default;
};

struct OversamplingState {
  std::string_view mode;
  uint32_t custom_factor = 0;     // as stored, whatever the mode
  uint32_t effective_factor = 0;  // by oversampling_factor
  uint32_t filter_order = 0;      // as stored
  bool adaa_enabled = false;
  std::string_view strict_ceiling;
  friend bool operator==(const OversamplingState&, const OversamplingState&) = default;
};

struct OversamplingMetadata {
  std::vector<SettingOption> modes;  // "custom" is never offered
  std::vector<uint32_t> custom_factors;
  std::vector<uint32_t> filter_orders;
  std::vector<SettingOption> strict_ceiling_options;
  OversamplingState default_state;
  friend bool operator==(const OversamplingMetadata&, const OversamplingMetadata&) = default;
};

struct OversamplingEditState {
  OversamplingState state;
  OversamplingMetadata metadata;
  friend bool operator==(const OversamplingEditState&, const OversamplingEditState&) = default;
};

struct ClipBoundsLinkState {
  bool linked = false;
  friend bool operator==(const ClipBoundsLinkState&, const ClipBoundsLinkState&) = default;
};

// The payload of the custom event that follows a latency change once the device has been
// activated; only its type matters.
struct LatencyChangedMarker {};

std::vector<SettingOption> phase_mode_options();
// The same for every device and every call.
OversamplingMetadata oversampling_metadata();

// Reads of the control block's cells, one cell at a time.
OversamplingSettings read_oversampling_settings(const parameters::BrimletControlState& controls);
OversamplingState oversampling_state(const parameters::BrimletControlState& controls);

}  // namespace brimlet_core_device
