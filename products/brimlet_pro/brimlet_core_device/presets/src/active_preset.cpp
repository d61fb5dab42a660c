#include "presets/active_preset.h"

#include "base/fatal.h"
#include "json/read.h"
#include "presets/preset_catalog.h"

namespace brimlet_core_device::presets {

ActivePresetPersistentState ActivePresetPersistentState::from(const Preset& preset) {
  return ActivePresetPersistentState{preset.id, preset.name, preset.values};
}

ActivePresetPersistentState ActivePresetPersistentState::default_state() {
  auto entry = find_preset(preset_catalog({}), "initial-state");
  if (!entry.ok()) base::fatal("Default Preset must exist in the factory catalog");
  return from(*entry);
}

json::Value active_preset_to_json(const ActivePresetPersistentState& state) {
  json::Object o;
  o.reserve(3);
  o.push_back("preset_id", state.preset_id);
  o.push_back("name", state.name);
  o.push_back("values", preset_values_to_json(state.values));
  return json::Value(std::move(o));
}

base::Result<ActivePresetPersistentState, json::Error> read_active_preset(const json::Value& value) {
  ActivePresetPersistentState state;
  auto read = json::read_record(
      value, "ActivePresetPersistentState",
      {json::field("preset_id", state.preset_id), json::field("name", state.name),
       json::Field{"values", true, [&state](const json::Value& v) -> base::Status<json::Error> {
                     auto values = read_preset_values(v);
                     if (!values.ok()) return base::err(std::move(values).error());
                     state.values = *values;
                     return base::ok_status<json::Error>();
                   }}});
  if (!read.ok()) return base::err(std::move(read).error());
  return state;
}

}  // namespace brimlet_core_device::presets
