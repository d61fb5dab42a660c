// The values a Brimlet Pro preset sets: seven normalised parameter values, with their JSON
// form (used in the user preset file and in the project's active-preset record). Plain data;
// any thread.
#pragma once

#include <string>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "quorvane_user_presets/user_preset.h"

namespace brimlet_core_device::presets {

struct NormalizedPresetValues {
  double dry_wet = 1.0;           // Dry/Wet (host id 3)
  double soft_clip_enable = 1.0;  // Soft Clip Enable (8)
  double curve = 0.5;             // Curve (9)
  double clean_below = 0.875;     // Clean Below (4)
  double ceiling = 1.0;           // Ceiling (5)
  double inflate = 0.0;           // Inflate (6)
  double inflate_enable = 0.0;    // Inflate Enable (7)

  friend bool operator==(const NormalizedPresetValues&, const NormalizedPresetValues&) = default;
};

// {"dry_wet", "soft_clip_enable", "curve", "clean_below", "ceiling", "inflate",
// "inflate_enable"} in this order (a value that is not finite is written as null).
json::Value preset_values_to_json(const NormalizedPresetValues& values);
// dry_wet, curve, clean_below and ceiling are required; soft_clip_enable defaults to 1.0,
// inflate and inflate_enable to 0.0; any finite number is taken unchecked (one past the double
// range is refused); other keys are skipped.
base::Result<NormalizedPresetValues, json::Error> read_preset_values(const json::Value& value);

}  // namespace brimlet_core_device::presets

template <>
struct quorvane_user_presets::PresetValuesJson<brimlet_core_device::presets::NormalizedPresetValues> {
  // Refuses values that are not finite: they have no number form, and a null in the file
  // would make the whole file unreadable at the next load.
  static base::Result<json::Value, std::string> to_json(
      const brimlet_core_device::presets::NormalizedPresetValues& values);
  static base::Result<brimlet_core_device::presets::NormalizedPresetValues, json::Error> from_json(
      const json::Value& value) {
    return brimlet_core_device::presets::read_preset_values(value);
  }
};
