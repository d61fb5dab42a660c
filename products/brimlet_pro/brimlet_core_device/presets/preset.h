// One entry of the preset catalog, factory or user. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presets/preset_values.h"

namespace brimlet_core_device::presets {

enum class PresetOrigin : uint8_t { Factory, User };

struct Preset {
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  NormalizedPresetValues values;
  PresetOrigin origin = PresetOrigin::Factory;

  friend bool operator==(const Preset&, const Preset&) = default;
};

}  // namespace brimlet_core_device::presets
