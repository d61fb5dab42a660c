/*
 * Edits a plug-in state that was saved as bytes: decodes the envelope, changes the requested
 * settings and encodes it again. The oversampling, strict ceiling and phase mode choices become
 * custom properties, while a preset changes parameter values and records itself as the active one.
 * The steps share one decoded state, each leaves it alone when its option is absent, and the first
 * error ends the whole edit.
 */
#include "clap_render/brimlet_settings.h"

#include <fmt/format.h>

#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/state_records.h"
#include "parameters/parameter_table.h"
#include "presets/active_preset.h"
#include "presets/factory_presets.h"
#include "zorv_core_device/state_envelope.h"

namespace clap_render {

namespace bcd = brimlet_core_device;
using bcd::parameters::BrimletParamId;

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Oversampling mode and strict ceiling share one record, so the record is read, changed and
// written back as a whole. A request with just one of them keeps the other as saved.
base::Status<std::string> apply_oversampling(bcd::CustomProperties& properties,
                                             const BrimletSettingsRequest& request) {
  if (!request.oversampling && !request.strict_ceiling) return base::Unit{};
  // An absent property stands for the persisted default, which is what the device compares
  // with when it leaves the property out.
  auto current = bcd::read_oversampling_property(properties);
  // A record that does not read stops the edit instead of being replaced.
  if (!current.ok()) return base::err(current.error().message());
  bcd::OversamplingSettings settings = current.value();
  if (request.oversampling) {
    auto mode = bcd::parse_oversampling_mode(*request.oversampling);
    if (!mode.ok()) {
      return base::err(fmt::format("Unknown oversampling mode: {} (one of off, balanced, "
                                   "quality, custom, ultra, maximum)",
                                   *request.oversampling));
    }
    settings.mode = mode.value();
  }
  if (request.strict_ceiling) {
    const auto ceiling = bcd::strict_ceiling_from_command_value(*request.strict_ceiling);
    if (!ceiling) {
      return base::err(fmt::format(
          "Unknown strict ceiling mode: {} (one of off, hard_clip, limiter)",
          *request.strict_ceiling));
    }
    settings.strict_ceiling = *ceiling;
  }
  properties[std::string(bcd::kOversamplingKey)] = bytes_of(bcd::write_record(settings));
  return base::Unit{};
}

base::Status<std::string> apply_phase_mode(bcd::CustomProperties& properties,
                                           const BrimletSettingsRequest& request) {
  if (!request.phase_mode) return base::Unit{};
  // The parsed value serves as a check alone; the record stores the request's own text, so text
  // the parser does not know must not get past here.
  if (!bcd::phase_mode_from_command_value(*request.phase_mode)) {
    return base::err(fmt::format("Unknown phase mode: {} (one of linear_phase, minimum_phase)",
                                 *request.phase_mode));
  }
  properties[std::string(bcd::kPhaseModeKey)] =
      bytes_of(bcd::write_record(bcd::PhaseModePersistentState{*request.phase_mode}));
  return base::Unit{};
}

// Copies the values of a factory preset into the state's parameters and marks that preset as
// active. The id must match exactly, including case.
base::Status<std::string> apply_preset(core_device_interface::DevicePersistentState& state,
                                       const BrimletSettingsRequest& request) {
  if (!request.preset) return base::Unit{};
  const bcd::presets::FactoryPreset* row = nullptr;
  for (const auto& candidate : bcd::presets::FACTORY_PRESETS) {
    // The pointer refers into the preset table; should two rows share an id, the later one wins.
    if (candidate.id == *request.preset) row = &candidate;
  }
  if (row == nullptr) {
    return base::err(fmt::format("Unknown factory preset: {} (one of {})", *request.preset,
                                 factory_preset_ids()));
  }
  const bcd::presets::Preset preset = bcd::presets::factory_preset_to_preset(*row);
  // As the device applies a preset: its seven values, input and output gain and bypass kept.
  const auto& v = preset.values;
  const std::pair<BrimletParamId, double> values[] = {
      {BrimletParamId::DryWet, v.dry_wet},     {BrimletParamId::SoftClipEnable, v.soft_clip_enable},
      {BrimletParamId::Curve, v.curve},        {BrimletParamId::CleanBelow, v.clean_below},
      {BrimletParamId::Ceiling, v.ceiling},    {BrimletParamId::Inflate, v.inflate},
      {BrimletParamId::InflateEnable, v.inflate_enable},
  };
  // Assigning by parameter id overwrites these entries and leaves the other saved parameters as
  // they were.
  for (const auto& [row_id, value] : values) state.params[bcd::parameters::param_id(row_id)] = value;
  // Stored beside the values so that the state names the preset they came from.
  state.custom_properties[std::string(bcd::kActivePresetKey)] =
      bytes_of(bcd::write_record(bcd::presets::ActivePresetPersistentState::from(preset)));
  return base::Unit{};
}

}  // namespace

// Joins the ids with a comma and a space, in table order, for the error text of an unknown preset.
std::string factory_preset_ids() {
  std::string ids;
  for (const auto& row : bcd::presets::FACTORY_PRESETS) {
    if (!ids.empty()) ids += ", ";
    ids += row.id;
  }
  return ids;
}

// Works on a decoded copy, so the caller's bytes stay untouched and an error returns no partly
// edited state.
base::Result<std::vector<uint8_t>, std::string> apply_brimlet_settings(
    std::span<const uint8_t> saved_state, const BrimletSettingsRequest& request) {
  auto decoded = zorv_core_device::decode_state_envelope(saved_state);
  if (!decoded.ok()) {
    return base::err(fmt::format("The plug-in's saved state does not read: {}",
                                 decoded.error().reason));
  }
  core_device_interface::DevicePersistentState state = std::move(decoded).value();
  // Without the metadata the device would reset every setting on load and ignore ours.
  if (!state.custom_properties.contains(std::string(bcd::kStateMetaKey))) {
    return base::err("The plug-in's saved state is not a Brimlet Pro state");
  }
  if (auto status = apply_oversampling(state.custom_properties, request); !status.ok()) {
    return base::err(std::move(status).error());
  }
  if (auto status = apply_phase_mode(state.custom_properties, request); !status.ok()) {
    return base::err(std::move(status).error());
  }
  if (auto status = apply_preset(state, request); !status.ok()) {
    return base::err(std::move(status).error());
  }
  return zorv_core_device::encode_state_envelope(state);
}

}  // namespace clap_render
