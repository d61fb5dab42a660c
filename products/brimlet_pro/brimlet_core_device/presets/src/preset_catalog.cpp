#include "presets/preset_catalog.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "presets/factory_presets.h"

namespace brimlet_core_device::presets {

using parameters::BrimletParamId;

Preset user_preset_to_preset(const UserPreset& preset) {
  return Preset{preset.id, preset.name, {}, preset.values, PresetOrigin::User};
}

std::vector<Preset> preset_catalog(const std::vector<UserPreset>& user_presets) {
  std::vector<Preset> catalog;
  catalog.reserve(FACTORY_PRESETS.size() + user_presets.size());
  for (const FactoryPreset& row : FACTORY_PRESETS) catalog.push_back(factory_preset_to_preset(row));
  for (const UserPreset& preset : user_presets) catalog.push_back(user_preset_to_preset(preset));
  return catalog;
}

base::Result<Preset, pelvar_error::PelvarError> find_preset(const std::vector<Preset>& catalog,
                                                            std::string_view id) {
  for (const Preset& p : catalog) {
    if (p.id == id) return p;
  }
  return base::err(pelvar_error::PelvarError(pelvar_error::StatusCode::InvalidArgument,
                                             fmt::format("Unknown preset id: {}", id)));
}

const Preset& step_preset(const std::vector<Preset>& catalog, std::string_view current_id,
                          PresetStepDirection direction) {
  BASE_ASSERT(!catalog.empty(), "step_preset needs a catalog with at least one entry");
  const size_t n = catalog.size();
  const bool next = direction == PresetStepDirection::Next;
  for (size_t k = 0; k < n; ++k) {
    if (catalog[k].id == current_id) return catalog[next ? (k + 1) % n : (k + n - 1) % n];
  }
  return next ? catalog.front() : catalog.back();
}

PresetSummary preset_summary(const Preset& preset) {
  const NormalizedPresetValues& v = preset.values;
  const uint8_t soft_clip_on = v.soft_clip_enable >= 0.5 ? 1 : 0;
  const uint8_t inflate_on = v.inflate_enable >= 0.5 ? 1 : 0;
  return PresetSummary{
      preset.id, preset.name, preset.tags,
      parameters::describe_param_values({
          {BrimletParamId::Ceiling, 1, v.ceiling},
          {BrimletParamId::CleanBelow, soft_clip_on, v.clean_below},
          {BrimletParamId::Curve, soft_clip_on, v.curve},
          {BrimletParamId::Inflate, inflate_on, v.inflate},
          {BrimletParamId::DryWet, 1, v.dry_wet},
      }),
      preset.origin};
}

}  // namespace brimlet_core_device::presets
