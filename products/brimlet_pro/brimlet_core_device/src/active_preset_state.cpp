#include "brimlet_core_device/active_preset_state.h"

#include <array>
#include <cmath>

namespace brimlet_core_device {

using parameters::BrimletParamId;

presets::NormalizedPresetValues current_preset_values(const parameters::BrimletControlState& c) {
  presets::NormalizedPresetValues v;
  v.dry_wet = c.load(BrimletParamId::DryWet);
  v.soft_clip_enable = c.load(BrimletParamId::SoftClipEnable);
  v.curve = c.load(BrimletParamId::Curve);
  v.clean_below = c.load(BrimletParamId::CleanBelow);
  v.ceiling = c.load(BrimletParamId::Ceiling);
  v.inflate = c.load(BrimletParamId::Inflate);
  v.inflate_enable = c.load(BrimletParamId::InflateEnable);
  return v;
}

bool preset_values_dirty(const presets::NormalizedPresetValues& current,
                         const presets::NormalizedPresetValues& values) {
  const std::array<std::pair<double, double>, 7> pairs = {{
      {current.dry_wet, values.dry_wet},
      {current.soft_clip_enable, values.soft_clip_enable},
      {current.curve, values.curve},
      {current.clean_below, values.clean_below},
      {current.ceiling, values.ceiling},
      {current.inflate, values.inflate},
      {current.inflate_enable, values.inflate_enable},
  }};
  for (const auto& [a, b] : pairs) {
    // Written so that a NaN on either side counts as a difference.
    if (!(std::fabs(a - b) <= 0.000001)) return true;
  }
  return false;
}

}  // namespace brimlet_core_device
