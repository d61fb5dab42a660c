// The preset catalog: the nine factory presets followed by the user's presets, the one list
// the editor shows, that lookups search and that stepping walks. Pure functions over
// immutable data; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "parameters/param_labels.h"
#include "pelvar_error/pelvar_error.h"
#include "presets/preset.h"
#include "quorvane_user_presets/user_preset.h"

namespace brimlet_core_device::presets {

using UserPreset = quorvane_user_presets::UserPreset<NormalizedPresetValues>;

enum class PresetStepDirection : uint8_t { Previous, Next };

// One catalog entry as the editor lists it: five labelled values (Ceiling, Clean Below,
// Curve, Inflate, Dry/Wet), each flagged when it takes part in the sound.
struct PresetSummary {
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  std::vector<parameters::ParamValueLabel> values;
  PresetOrigin origin = PresetOrigin::Factory;
};

// The reply of the preset list request.
struct PresetCatalog {
  std::vector<PresetSummary> presets;
};

// A user preset as a catalog entry: no tags, values unchanged, origin user.
Preset user_preset_to_preset(const UserPreset& preset);
std::vector<Preset> preset_catalog(const std::vector<UserPreset>& user_presets);
// The first entry with exactly this id; INVALID_ARGUMENT "Unknown preset id: {}" otherwise.
base::Result<Preset, pelvar_error::PelvarError> find_preset(const std::vector<Preset>& catalog,
                                                            std::string_view id);
// The entry after (or before) the current one, wrapping around; an id that is not in the
// catalog steps to the first (or last) entry. The catalog must not be empty.
const Preset& step_preset(const std::vector<Preset>& catalog, std::string_view current_id,
                          PresetStepDirection direction);
PresetSummary preset_summary(const Preset& preset);

}  // namespace brimlet_core_device::presets
