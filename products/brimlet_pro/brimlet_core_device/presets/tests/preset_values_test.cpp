#include <gtest/gtest.h>

#include <cmath>

#include "json/parse.h"
#include "json/write.h"
#include "presets/preset_values.h"

namespace presets = brimlet_core_device::presets;
using presets::NormalizedPresetValues;

namespace {

TEST(PresetValues, WrittenWithEveryKeyInOrder) {
  NormalizedPresetValues v;
  v.ceiling = 23.0 / 24.0;
  v.inflate = 5e-7;
  EXPECT_EQ(json::write_compact(presets::preset_values_to_json(v)),
            R"({"dry_wet":1.0,"soft_clip_enable":1.0,"curve":0.5,"clean_below":0.875,)"
            R"("ceiling":0.9583333333333334,"inflate":5e-7,"inflate_enable":0.0})");
}

TEST(PresetValues, ReadingDefaultsTheSwitchesAndInflateOnly) {
  auto v = presets::read_preset_values(
      *json::parse(R"({"dry_wet":0.5,"curve":0.5,"clean_below":0.875,"ceiling":1,"gain":3})"));
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(*v, (NormalizedPresetValues{0.5, 1.0, 0.5, 0.875, 1.0, 0.0, 0.0}));
  // Values are taken as they are; the parameter writes clamp them later.
  auto wide = presets::read_preset_values(*json::parse(
      R"({"dry_wet":-2,"soft_clip_enable":0,"curve":7.5,"clean_below":0,"ceiling":0,"inflate":1,"inflate_enable":1})"));
  EXPECT_EQ(*wide, (NormalizedPresetValues{-2.0, 0.0, 7.5, 0.0, 0.0, 1.0, 1.0}));
}

TEST(PresetValues, ReadingFailsOnMissingOrRepeatedKeys) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"dry_wet":0.5,"curve":0.5,"clean_below":0.875})", "missing field `ceiling`"},
      {R"({"ceiling":1})", "missing field `dry_wet`"},
      {R"({"dry_wet":1,"ceiling":1,"clean_below":1})", "missing field `curve`"},
      {R"({"dry_wet":1,"curve":1,"clean_below":1,"ceiling":1,"inflate":0,"inflate":1})",
       "duplicate field `inflate`"},
      {R"({"dry_wet":"1","curve":1,"clean_below":1,"ceiling":1})",
       "invalid type: string \"1\", expected f64"},
      // Past the double range: an infinity would never write back as a number.
      {R"({"dry_wet":1,"curve":1e400,"clean_below":1,"ceiling":1})",
       "invalid value: floating point `inf`, expected a finite number"},
      {R"([1,1,1,1,1,-2e308])", "invalid value: floating point `-inf`, expected a finite number"},
  };
  for (const auto& c : cases) {
    auto v = presets::read_preset_values(*json::parse(c.text, {.positions = false}));
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().message(), c.message);
  }
}

TEST(PresetValues, TheUserPresetFileRefusesValuesWithoutANumberForm) {
  using Json = quorvane_user_presets::PresetValuesJson<NormalizedPresetValues>;
  NormalizedPresetValues v;
  EXPECT_TRUE(Json::to_json(v).ok());
  v.curve = NAN;
  EXPECT_EQ(Json::to_json(v).error(), "a preset value is not a finite number");
}

}  // namespace
