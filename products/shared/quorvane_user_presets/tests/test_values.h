// A two-number preset value type for exercising the generic preset code.
#pragma once

#include <cmath>
#include <string>

#include "json/read.h"
#include "quorvane_user_presets/user_preset.h"

struct TestValues {
  double level = 0.0;
  double tone = 0.0;  // optional in the file
  friend bool operator==(const TestValues&, const TestValues&) = default;
};

template <>
struct quorvane_user_presets::PresetValuesJson<TestValues> {
  static base::Result<json::Value, std::string> to_json(const TestValues& v) {
    if (!std::isfinite(v.level) || !std::isfinite(v.tone)) {
      return base::err(std::string("value is not finite"));
    }
    return json::Value(json::Object{{"level", v.level}, {"tone", v.tone}});
  }
  static base::Result<TestValues, json::Error> from_json(const json::Value& value) {
    TestValues v;
    json::Field tone = json::field("tone", v.tone);
    tone.required = false;
    auto read = json::read_record(value, "TestValues", {json::field("level", v.level), tone});
    if (!read.ok()) return base::err(std::move(read).error());
    return v;
  }
};
