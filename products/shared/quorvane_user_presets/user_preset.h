// A maker-wide user preset record, generic over the product's preset values, and the product
// constants the preset file works with. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace quorvane_user_presets {

template <class Values>
struct UserPreset {
  std::string id;    // "user:" and a decimal number
  std::string name;  // trimmed, 1 to 64 characters
  Values values;

  friend bool operator==(const UserPreset&, const UserPreset&) = default;
};

struct UserPresetFileConfig {
  // Fills the first placeholder of every file and store message ("Brimlet Pro").
  std::string_view product_label;
  uint32_t schema_version = 0;
};

// How a product's values go into and come out of the file's "values" member. A product
// specialises this next to its values type:
//   static base::Result<json::Value, std::string> to_json(const Values&);   // error: why not
//   static base::Result<Values, json::Error> from_json(const json::Value&);
template <class Values>
struct PresetValuesJson;

}  // namespace quorvane_user_presets
