#include "brimlet_core_device/device_settings.h"

#include <fmt/format.h>

#include <array>

namespace brimlet_core_device {
namespace {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

struct ModeRow {
  OversamplingMode mode;
  std::string_view command;
  std::optional<std::string_view> label;
};

// Value order; "custom" has no label because the editor never offers it.
constexpr std::array<ModeRow, 6> kModes = {{
    {OversamplingMode::Off, "off", "1x (Off)"},
    {OversamplingMode::Balanced, "balanced", "4x (Eco)"},
    {OversamplingMode::Quality, "quality", "16x (Default)"},
    {OversamplingMode::Custom, "custom", std::nullopt},
    {OversamplingMode::Ultra, "ultra", "32x (High CPU)"},
    {OversamplingMode::Maximum, "maximum", "64x (Very High CPU)"},
}};

PelvarError invalid(std::string message) {
  return PelvarError(StatusCode::InvalidArgument, std::move(message));
}

}  // namespace

std::string_view command_value(PhaseMode mode) {
  return mode == PhaseMode::MinimumPhase ? "minimum_phase" : "linear_phase";
}

std::string_view command_value(OversamplingMode mode) {
  const auto index = static_cast<uint32_t>(mode);
  return index < kModes.size() ? kModes[index].command : kModes[1].command;
}

std::string_view command_value(StrictCeiling mode) {
  switch (mode) {
    case StrictCeiling::HardClip: return "hard_clip";
    case StrictCeiling::Limiter: return "limiter";
    default: return "off";
  }
}

std::optional<PhaseMode> phase_mode_from_command_value(std::string_view text) {
  if (text == "linear_phase") return PhaseMode::LinearPhase;
  if (text == "minimum_phase") return PhaseMode::MinimumPhase;
  return std::nullopt;
}

std::optional<StrictCeiling> strict_ceiling_from_command_value(std::string_view text) {
  if (text == "off") return StrictCeiling::Off;
  if (text == "hard_clip") return StrictCeiling::HardClip;
  if (text == "limiter") return StrictCeiling::Limiter;
  return std::nullopt;
}

std::string_view label(PhaseMode mode) {
  return mode == PhaseMode::MinimumPhase ? "Minimum Phase" : "Linear Phase";
}

std::optional<std::string_view> label(OversamplingMode mode) {
  const auto index = static_cast<uint32_t>(mode);
  return index < kModes.size() ? kModes[index].label : kModes[1].label;
}

std::string_view label(StrictCeiling mode) {
  switch (mode) {
    case StrictCeiling::HardClip: return "Hard Clip";
    case StrictCeiling::Limiter: return "Limiter";
    default: return "Off";
  }
}

uint32_t oversampling_factor(uint32_t mode, uint32_t custom_factor) {
  switch (static_cast<OversamplingMode>(mode)) {
    case OversamplingMode::Off: return 1;
    case OversamplingMode::Balanced: return 4;
    case OversamplingMode::Quality: return 16;
    case OversamplingMode::Custom:
      return (custom_factor == 2 || custom_factor == 8 || custom_factor == 32 ||
              custom_factor == 64)
                 ? custom_factor
                 : 8;
    case OversamplingMode::Ultra: return 32;
    case OversamplingMode::Maximum: return 64;
  }
  return 4;
}

base::Result<uint32_t, PelvarError> parse_oversampling_mode(std::string_view text) {
  for (const auto& row : kModes) {
    if (row.command == text) return static_cast<uint32_t>(row.mode);
  }
  return base::err(invalid(fmt::format("Unknown oversampling mode: {}", text)));
}

base::Result<uint32_t, PelvarError> parse_custom_factor(uint32_t factor) {
  if (factor == 2 || factor == 8 || factor == 32 || factor == 64) return factor;
  return base::err(invalid(fmt::format("Unknown custom oversampling factor: {}", factor)));
}

base::Result<uint32_t, PelvarError> parse_filter_order(uint32_t order) {
  if (order == 6 || order == 8 || order == 10 || order == 12) return order;
  return base::err(invalid(fmt::format("Unknown IIR filter order: {}", order)));
}

base::Result<PhaseMode, PelvarError> parse_phase_mode(std::string_view text) {
  if (auto mode = phase_mode_from_command_value(text)) return *mode;
  return base::err(invalid(fmt::format("Unknown phase mode: {}", text)));
}

base::Status<PelvarError> check_oversampling_settings(const OversamplingSettings& s) {
  if (s.mode >= kModes.size()) {
    return base::err(invalid(fmt::format("Unknown oversampling mode: {}", s.mode)));
  }
  BASE_TRY(parse_custom_factor(s.custom_factor));
  BASE_TRY(parse_filter_order(s.filter_order));
  return base::ok_status<PelvarError>();
}

std::vector<SettingOption> phase_mode_options() {
  return {{command_value(PhaseMode::LinearPhase), label(PhaseMode::LinearPhase)},
          {command_value(PhaseMode::MinimumPhase), label(PhaseMode::MinimumPhase)}};
}

OversamplingMetadata oversampling_metadata() {
  OversamplingMetadata metadata;
  for (const auto& row : kModes) {
    if (row.label) metadata.modes.push_back({row.command, *row.label});
  }
  metadata.custom_factors = {2, 8, 32, 64};
  metadata.filter_orders = {6, 8, 10, 12};
  for (auto mode : {StrictCeiling::Off, StrictCeiling::HardClip, StrictCeiling::Limiter}) {
    metadata.strict_ceiling_options.push_back({command_value(mode), label(mode)});
  }
  metadata.default_state = OversamplingState{command_value(OversamplingMode::Quality), 8, 16, 8,
                                             true, command_value(StrictCeiling::Limiter)};
  return metadata;
}

OversamplingSettings read_oversampling_settings(const parameters::BrimletControlState& controls) {
  return OversamplingSettings{static_cast<uint32_t>(controls.oversampling_mode()),
                              controls.custom_factor(), controls.filter_order(),
                              controls.strict_ceiling(), controls.adaa_enabled()};
}

OversamplingState oversampling_state(const parameters::BrimletControlState& controls) {
  const OversamplingSettings s = read_oversampling_settings(controls);
  return OversamplingState{command_value(static_cast<OversamplingMode>(s.mode)), s.custom_factor,
                           oversampling_factor(s.mode, s.custom_factor), s.filter_order,
                           s.adaa_enabled, command_value(s.strict_ceiling)};
}

}  // namespace brimlet_core_device
