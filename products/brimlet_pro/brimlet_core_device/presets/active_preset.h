// The active preset as the device keeps it and stores it with the project: a copy of a
// catalog entry's id, name and values taken when it became active. Plain data; any thread.
#pragma once

#include <string>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "presets/preset.h"

namespace brimlet_core_device::presets {

struct ActivePresetPersistentState {
  std::string preset_id;
  std::string name;
  NormalizedPresetValues values;

  // The factory "initial-state" entry ("Default Preset").
  static ActivePresetPersistentState default_state();
  static ActivePresetPersistentState from(const Preset& preset);

  friend bool operator==(const ActivePresetPersistentState&,
                         const ActivePresetPersistentState&) = default;
};

// {"preset_id", "name", "values"} in this order.
json::Value active_preset_to_json(const ActivePresetPersistentState& state);
// All three keys required, a repeated key refused, other keys skipped.
base::Result<ActivePresetPersistentState, json::Error> read_active_preset(const json::Value& value);

}  // namespace brimlet_core_device::presets
