#include "presets/preset_values.h"

#include <cmath>

#include "json/read.h"

namespace brimlet_core_device::presets {

json::Value preset_values_to_json(const NormalizedPresetValues& v) {
  json::Object o;
  o.reserve(7);
  o.push_back("dry_wet", v.dry_wet);
  o.push_back("soft_clip_enable", v.soft_clip_enable);
  o.push_back("curve", v.curve);
  o.push_back("clean_below", v.clean_below);
  o.push_back("ceiling", v.ceiling);
  o.push_back("inflate", v.inflate);
  o.push_back("inflate_enable", v.inflate_enable);
  return json::Value(std::move(o));
}

base::Result<NormalizedPresetValues, json::Error> read_preset_values(const json::Value& value) {
  NormalizedPresetValues v;
  v.soft_clip_enable = 1.0;
  v.inflate = 0.0;
  v.inflate_enable = 0.0;
  // A number past the double range reads as an infinity, which has no number form: taken in,
  // it would make every later save of the preset or of the project fail or write a null that
  // no longer reads back.
  auto finite = [](std::string_view key, double& out, bool required = true) {
    return json::Field{key, required, [&out](const json::Value& v) -> base::Status<json::Error> {
                         double x = 0.0;
                         BASE_TRY(json::read_into(v, x));
                         if (!std::isfinite(x)) {
                           return base::err(json::invalid_value(v, "a finite number"));
                         }
                         out = x;
                         return base::ok_status<json::Error>();
                       }};
  };
  auto read = json::read_record(
      value, "NormalizedPresetValues",
      {finite("dry_wet", v.dry_wet), finite("soft_clip_enable", v.soft_clip_enable, false),
       finite("curve", v.curve), finite("clean_below", v.clean_below),
       finite("ceiling", v.ceiling), finite("inflate", v.inflate, false),
       finite("inflate_enable", v.inflate_enable, false)},
      {.min_elements = 5});
  if (!read.ok()) return base::err(std::move(read).error());
  return v;
}

}  // namespace brimlet_core_device::presets

base::Result<json::Value, std::string> quorvane_user_presets::PresetValuesJson<
    brimlet_core_device::presets::NormalizedPresetValues>::to_json(const brimlet_core_device::presets::
                                                                        NormalizedPresetValues& v) {
  for (double x : {v.dry_wet, v.soft_clip_enable, v.curve, v.clean_below, v.ceiling, v.inflate,
                   v.inflate_enable}) {
    if (!std::isfinite(x)) return base::err(std::string("a preset value is not a finite number"));
  }
  return brimlet_core_device::presets::preset_values_to_json(v);
}
