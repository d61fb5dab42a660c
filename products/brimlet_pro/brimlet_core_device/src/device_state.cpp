// Saving the device into a host project and restoring it from one.
#include <fmt/format.h>

#include <optional>

#include "brimlet_core_device/device_shared.h"
#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/state_records.h"
#include "parameters/conversions.h"
#include "parameters/param_text.h"
#include "parameters/parameter_table.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::DevicePersistentState;
using parameters::BrimletParamId;
using parameters::kParamCount;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

std::vector<uint8_t> to_bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Everything a project state sets, read and checked, so that applying it cannot be refused.
struct DecodedState {
  // Absent metadata: the settings go back to their defaults and parameters not listed keep
  // their defaults too.
  bool reset_parameters = false;
  settings::BrimletMeterScale meter_scale = settings::BrimletMeterScale::Dbfs;
  OversamplingSettings oversampling;
  PhaseMode phase_mode = PhaseMode::LinearPhase;
  bool clip_bounds_linked = false;
  presets::ActivePresetPersistentState active_preset;
  // (row, value after the storing rule), ascending host id.
  std::vector<std::pair<BrimletParamId, double>> params;
};

base::Result<DecodedState, PelvarError> decode_state(const DevicePersistentState& state,
                                                     settings::BrimletMeterScale initial_scale) {
  if (state.device_state_version != kDeviceStateVersion) {
    return base::err(PelvarError(StatusCode::DataLoss,
                                 fmt::format("unsupported plugin state format_version: {}",
                                             state.device_state_version)));
  }
  const CustomProperties& properties = state.custom_properties;
  auto meta = read_state_meta(properties);
  if (!meta.ok()) return base::err(std::move(meta).error());

  DecodedState decoded;
  if (meta->has_value()) {
    const uint32_t schema = (*meta)->device_schema_version;
    if (schema != kDeviceSchemaVersion) {
      return base::err(PelvarError(
          StatusCode::DataLoss, fmt::format("Unsupported Brimlet device schema version: {}", schema)));
    }
    decoded.meter_scale = initial_scale;
    if (auto it = properties.find(std::string(kMeterScaleKey)); it != properties.end()) {
      auto scale = read_meter_scale_record(std::string_view(
          reinterpret_cast<const char*>(it->second.data()), it->second.size()));
      if (!scale.ok()) {
        return base::err(PelvarError(
            StatusCode::DataLoss,
            fmt::format("Failed to restore meter scale: {}", scale.error().message())));
      }
      decoded.meter_scale = *scale;
    }
    auto oversampling = read_oversampling_property(properties);
    if (!oversampling.ok()) return base::err(std::move(oversampling).error());
    decoded.oversampling = *oversampling;
    // Factors an earlier version offered; the filters stop at 64x.
    if (decoded.oversampling.custom_factor == 128 || decoded.oversampling.custom_factor == 256) {
      decoded.oversampling.custom_factor = 64;
    }
    BASE_TRY(check_oversampling_settings(decoded.oversampling));

    auto phase_mode = read_phase_mode_property(properties);
    if (!phase_mode.ok()) return base::err(std::move(phase_mode).error());
    auto mode = parse_phase_mode(phase_mode->value);
    if (!mode.ok()) return base::err(std::move(mode).error());
    decoded.phase_mode = *mode;

    auto link = read_clip_bounds_link_property(properties);
    if (!link.ok()) return base::err(std::move(link).error());
    decoded.clip_bounds_linked = link->linked;

    auto active = read_active_preset_property(properties);
    if (!active.ok()) return base::err(std::move(active).error());
    decoded.active_preset = std::move(*active);
  } else {
    // A state without device properties: every setting at its persisted default.
    decoded.reset_parameters = true;
    decoded.meter_scale = initial_scale;
    decoded.oversampling = kPersistedDefaultOversampling;
    decoded.phase_mode = PhaseMode::LinearPhase;
    decoded.clip_bounds_linked = false;
    decoded.active_preset = presets::ActivePresetPersistentState::default_state();
  }

  decoded.params.reserve(state.params.size());
  for (const auto& [id, value] : state.params) {
    auto row = parameters::param_index_from_id(id);
    if (!row.ok()) return base::err(std::move(row).error());
    decoded.params.emplace_back(*row, parameters::store_normalized(*row, value));
  }
  return decoded;
}

}  // namespace

base::Result<DevicePersistentState, PelvarError> BrimletDeviceShared::save_state() const {
  DevicePersistentState state;
  state.device_state_version = kDeviceStateVersion;
  for (uint32_t id = 0; id < kParamCount; ++id) {
    state.params[id] = *controls->load_by_id(id);
  }

  const OversamplingSettings oversampling = read_oversampling_settings(*controls);
  const bool minimum_phase = controls->phase_mode() != PhaseMode::LinearPhase;
  const bool linked = clip_bounds_linked.load();

  auto put = [&state](std::string_view key, const std::string& bytes) {
    state.custom_properties[std::string(key)] = to_bytes(bytes);
  };
  put(kStateMetaKey, write_record(BrimletPersistentStateMeta{}));
  auto scale = read_meter_scale();
  if (!scale.ok()) return base::err(std::move(scale).error());
  put(kMeterScaleKey, write_meter_scale(*scale));
  if (!(oversampling == kPersistedDefaultOversampling)) {
    put(kOversamplingKey, write_record(oversampling));
  }
  if (minimum_phase) {
    put(kPhaseModeKey, write_record(PhaseModePersistentState{"minimum_phase"}));
  }
  auto active = read_active_preset();
  if (!active.ok()) return base::err(std::move(active).error());
  put(kActivePresetKey, write_record(*active));
  if (linked) put(kClipBoundsLinkKey, write_record(ClipBoundsLinkPersistentState{true}));
  return state;
}

base::Status<PelvarError> BrimletDeviceShared::load_state(DevicePersistentState state) {
  // Settles first: a state that does not read changes nothing and sends nothing.
  auto decoded = decode_state(state, initial_meter_scale);
  if (!decoded.ok()) return base::err(std::move(decoded).error());
  // A broken cell lock would stop the load half-way; find out before changing anything.
  BASE_TRY(read_meter_scale());
  BASE_TRY(read_active_preset());

  const uint32_t latency_before = settings_latency();
  if (decoded->reset_parameters) {
    for (size_t row = 0; row < kParamCount; ++row) {
      const auto r = static_cast<BrimletParamId>(row);
      controls->store(r, parameters::default_normalized(r));
    }
  }
  BASE_TRY(store_meter_scale(decoded->meter_scale));
  BASE_TRY(apply_oversampling_settings(decoded->oversampling));
  controls->set_phase_mode(decoded->phase_mode);
  clip_bounds_linked.store(decoded->clip_bounds_linked);
  BASE_TRY(store_active_preset(std::move(decoded->active_preset), /*notify=*/false));

  for (const auto& [row, value] : decoded->params) {
    controls->store(row, value);
    const double stored = controls->load(row);
    notify(core_device_interface::ParamValueChanged{
        parameters::format_param_value(row, stored), std::nullopt, stored,
        parameters::param_id(row), /*notify_host=*/false});
  }

  recheck_latency(latency_before);

  auto active = active_preset_state();
  if (!active.ok()) return base::err(std::move(active).error());
  auto scale = read_meter_scale();
  if (!scale.ok()) return base::err(std::move(scale).error());
  EditorState editor{phase_mode_state(), oversampling_edit_state(), std::move(*active),
                     clip_bounds_link_state(), *scale};
  notify(core_device_interface::CustomEvent{std::make_shared<const std::any>(std::move(editor))});
  return base::ok_status<PelvarError>();
}

}  // namespace brimlet_core_device
