#include "brimlet_core_device/state_records.h"

#include <fmt/format.h>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"

namespace brimlet_core_device {
namespace {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

template <class T>
base::Result<T, json::Error> fail(json::Error error) {
  return base::err(std::move(error));
}

// Parses the bytes and runs `read` on the value; the reader's errors pass through.
template <class T, class Read>
base::Result<T, json::Error> read_bytes(std::string_view bytes, Read read) {
  auto value = json::parse(bytes);
  if (!value.ok()) return fail<T>(std::move(value).error());
  return read(*value);
}

base::Status<json::Error> read_strict_ceiling(const json::Value& v, StrictCeiling& out) {
  if (const bool* b = v.as_bool()) {
    // An earlier layout stored the strict ceiling as an on/off hard clip.
    out = *b ? StrictCeiling::HardClip : StrictCeiling::Off;
    return base::ok_status<json::Error>();
  }
  if (const std::string* s = v.as_string()) {
    if (auto mode = strict_ceiling_from_command_value(*s)) {
      out = *mode;
      return base::ok_status<json::Error>();
    }
    return base::err(json::custom(fmt::format("unknown strict ceiling mode: {}", *s), v));
  }
  return base::err(json::custom("data did not match any variant of untagged enum Stored", v));
}

std::string_view bytes_view(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

template <class T, class Read>
base::Result<T, PelvarError> read_property(const CustomProperties& properties, std::string_view key,
                                           std::string_view name, const T& fallback, Read read) {
  const auto it = properties.find(std::string(key));
  if (it == properties.end()) return fallback;
  auto record = read(bytes_view(it->second));
  if (!record.ok()) {
    return base::err(PelvarError(StatusCode::DataLoss, fmt::format("Failed to restore {}: {}",
                                                                   name, record.error().message())));
  }
  return std::move(*record);
}

}  // namespace

std::string write_record(const BrimletPersistentStateMeta& meta) {
  return json::write_compact(json::Object{{"device_schema_version", meta.device_schema_version}});
}

std::string write_record(const PhaseModePersistentState& phase_mode) {
  return json::write_compact(json::Object{{"value", phase_mode.value}});
}

std::string write_record(const OversamplingPersistentState& s) {
  return json::write_compact(json::Object{
      {"mode", s.mode},
      {"custom_factor", s.custom_factor},
      {"filter_order", s.filter_order},
      {"adaa_enabled", s.adaa_enabled},
      {"strict_ceiling", command_value(s.strict_ceiling)},
  });
}

std::string write_record(const ClipBoundsLinkPersistentState& link) {
  return json::write_compact(json::Object{{"linked", link.linked}});
}

std::string write_record(const presets::ActivePresetPersistentState& active_preset) {
  return json::write_compact(presets::active_preset_to_json(active_preset));
}

std::string write_meter_scale(settings::BrimletMeterScale scale) {
  return json::quoted(settings::meter_scale_text(scale));
}

base::Result<BrimletPersistentStateMeta, json::Error> read_state_meta_record(
    std::string_view bytes) {
  return read_bytes<BrimletPersistentStateMeta>(bytes, [](const json::Value& v) {
    BrimletPersistentStateMeta meta;
    auto read = json::read_record(v, "BrimletPersistentStateMeta",
                                  {json::field("device_schema_version", meta.device_schema_version)});
    if (!read.ok()) return fail<BrimletPersistentStateMeta>(std::move(read).error());
    return base::Result<BrimletPersistentStateMeta, json::Error>(meta);
  });
}

base::Result<PhaseModePersistentState, json::Error> read_phase_mode_record(std::string_view bytes) {
  return read_bytes<PhaseModePersistentState>(bytes, [](const json::Value& v) {
    PhaseModePersistentState record;
    auto read = json::read_record(v, "PhaseModePersistentState",
                                  {json::field("value", record.value)});
    if (!read.ok()) return fail<PhaseModePersistentState>(std::move(read).error());
    return base::Result<PhaseModePersistentState, json::Error>(std::move(record));
  });
}

base::Result<OversamplingPersistentState, json::Error> read_oversampling_record(
    std::string_view bytes) {
  return read_bytes<OversamplingPersistentState>(bytes, [](const json::Value& v) {
    OversamplingPersistentState record;
    auto read = json::read_record(
        v, "OversamplingPersistentState",
        {json::field("mode", record.mode), json::field("custom_factor", record.custom_factor),
         json::field("filter_order", record.filter_order),
         json::field("adaa_enabled", record.adaa_enabled),
         json::Field{"strict_ceiling", true, [&record](const json::Value& value) {
                       return read_strict_ceiling(value, record.strict_ceiling);
                     }}});
    if (!read.ok()) return fail<OversamplingPersistentState>(std::move(read).error());
    return base::Result<OversamplingPersistentState, json::Error>(record);
  });
}

base::Result<ClipBoundsLinkPersistentState, json::Error> read_clip_bounds_link_record(
    std::string_view bytes) {
  return read_bytes<ClipBoundsLinkPersistentState>(bytes, [](const json::Value& v) {
    ClipBoundsLinkPersistentState record;
    auto read = json::read_record(v, "ClipBoundsLinkPersistentState",
                                  {json::field("linked", record.linked)});
    if (!read.ok()) return fail<ClipBoundsLinkPersistentState>(std::move(read).error());
    return base::Result<ClipBoundsLinkPersistentState, json::Error>(record);
  });
}

base::Result<presets::ActivePresetPersistentState, json::Error> read_active_preset_record(
    std::string_view bytes) {
  return read_bytes<presets::ActivePresetPersistentState>(
      bytes, [](const json::Value& v) { return presets::read_active_preset(v); });
}

base::Result<settings::BrimletMeterScale, json::Error> read_meter_scale_record(
    std::string_view bytes) {
  return read_bytes<settings::BrimletMeterScale>(
      bytes, [](const json::Value& v) { return settings::read_meter_scale(v); });
}

base::Result<PhaseModePersistentState, PelvarError> read_phase_mode_property(
    const CustomProperties& properties) {
  return read_property(properties, kPhaseModeKey, "phase mode", PhaseModePersistentState{},
                       read_phase_mode_record);
}

base::Result<OversamplingPersistentState, PelvarError> read_oversampling_property(
    const CustomProperties& properties) {
  return read_property(properties, kOversamplingKey, "oversampling settings",
                       kPersistedDefaultOversampling, read_oversampling_record);
}

base::Result<ClipBoundsLinkPersistentState, PelvarError> read_clip_bounds_link_property(
    const CustomProperties& properties) {
  return read_property(properties, kClipBoundsLinkKey, "clip bounds link",
                       ClipBoundsLinkPersistentState{}, read_clip_bounds_link_record);
}

base::Result<presets::ActivePresetPersistentState, PelvarError> read_active_preset_property(
    const CustomProperties& properties) {
  return read_property(properties, kActivePresetKey, "active preset state",
                       presets::ActivePresetPersistentState::default_state(),
                       read_active_preset_record);
}

base::Result<std::optional<BrimletPersistentStateMeta>, PelvarError> read_state_meta(
    const CustomProperties& properties) {
  const auto it = properties.find(std::string(kStateMetaKey));
  if (it == properties.end()) return std::optional<BrimletPersistentStateMeta>();
  auto meta = read_state_meta_record(bytes_view(it->second));
  if (!meta.ok()) {
    return base::err(PelvarError(
        StatusCode::DataLoss,
        fmt::format("Failed to restore Brimlet state metadata: {}", meta.error().message())));
  }
  return std::optional<BrimletPersistentStateMeta>(*meta);
}

}  // namespace brimlet_core_device
