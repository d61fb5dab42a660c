// What the editor is told about the active preset: its id and name and whether the current
// parameter values still match it. Reads the control cells one at a time; any thread but the
// audio thread.
#pragma once

#include <string>

#include "parameters/control_state.h"
#include "presets/preset_values.h"

namespace brimlet_core_device {

struct ActivePresetState {
  std::string preset_id;
  std::string name;
  bool dirty = false;
  friend bool operator==(const ActivePresetState&, const ActivePresetState&) = default;
};

// The seven preset parameters as they are now, one plain load after another.
presets::NormalizedPresetValues current_preset_values(const parameters::BrimletControlState& c);

// True when any of the seven preset parameters differs from `values` by more than 1e-6, or
// cannot be compared because either side is not a number. The other parameters and the device
// settings never make a preset dirty.
bool preset_values_dirty(const presets::NormalizedPresetValues& current,
                         const presets::NormalizedPresetValues& values);

}  // namespace brimlet_core_device
