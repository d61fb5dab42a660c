// The nine factory presets built into Brimlet Pro, in catalog order, and how a row becomes a
// catalog entry. Static read-only data; any thread.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "presets/preset.h"

namespace brimlet_core_device::presets {

struct FactoryPreset {
  std::string_view id;  // lower-case words joined by "-", never ":"
  std::string_view name;
  std::span<const std::string_view> tags;
  // Plain values in each parameter's own unit, read through the parameter table.
  double dry_wet_percent;
  double curve;  // the plain value of the bipolar Curve
  double clean_below_db;
  double ceiling_db;
  double inflate_percent;
  bool soft_clip_disabled;  // false: Soft Clip Enable on
  bool inflate_disabled;    // false: Inflate Enable on
};

extern const std::array<FactoryPreset, 9> FACTORY_PRESETS;

Preset factory_preset_to_preset(const FactoryPreset& row);

}  // namespace brimlet_core_device::presets
