#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/factory_presets.h"

namespace presets = brimlet_core_device::presets;

namespace {

TEST(FactoryPresets, NineRowsGiveTheirNormalisedValues) {
  const struct {
    const char* id;
    const char* name;
    std::vector<std::string> tags;
    presets::NormalizedPresetValues values;
  } expected[] = {
      {"initial-state", "Default Preset", {}, {1, 1, 0.5, 0.875, 1, 0, 0}},
      {"mastering-gentle", "Mastering Gentle", {"Master", "Transparent"}, {1, 1, 0.69, 0.875, 23.0 / 24, 0, 0}},
      {"mastering-aggressive", "Mastering Aggressive", {"Master", "Aggressive"}, {1, 1, 1, 0.875, 22.0 / 24, 0.15, 1}},
      {"acoustic-drum-bus", "Acoustic Drum Bus", {"Drums", "Bus"}, {0.5, 1, 0.69, 10.0 / 24, 0.5, 0.6, 1}},
      {"electric-drum-bus", "Electric Drum Bus", {"Drums", "Bus"}, {0.5, 1, 0.5, 8.0 / 24, 10.0 / 24, 0.6, 1}},
      {"percussion-peak-control", "Percussion Peak Control", {"Percussion", "Transparent"}, {0.7, 1, 0.5, 8.0 / 24, 11.0 / 24, 0.4, 1}},
      {"acoustic-guitar-smooth", "Acoustic Guitar Smooth", {"Guitar", "Smooth"}, {1, 1, 0.5, 2.0 / 24, 0.5, 0.5, 1}},
      {"club-kick-impact", "Club Kick Impact", {"Drums", "Punchy"}, {1, 1, 0.5, 0.5, 13.5 / 24, 0, 0}},
      {"bass-density", "Bass Density", {"Bass", "Warm"}, {0.35, 1, 0.69, 8.0 / 24, 0.5, 0.7, 1}},
  };
  ASSERT_EQ(presets::FACTORY_PRESETS.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    const presets::Preset p = presets::factory_preset_to_preset(presets::FACTORY_PRESETS[i]);
    SCOPED_TRACE(e.id);
    EXPECT_EQ(p.id, e.id);
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.tags, e.tags);
    EXPECT_EQ(p.origin, presets::PresetOrigin::Factory);
    EXPECT_DOUBLE_EQ(p.values.dry_wet, e.values.dry_wet);
    EXPECT_EQ(p.values.soft_clip_enable, e.values.soft_clip_enable);
    EXPECT_DOUBLE_EQ(p.values.curve, e.values.curve);
    EXPECT_DOUBLE_EQ(p.values.clean_below, e.values.clean_below);
    EXPECT_DOUBLE_EQ(p.values.ceiling, e.values.ceiling);
    EXPECT_DOUBLE_EQ(p.values.inflate, e.values.inflate);
    EXPECT_EQ(p.values.inflate_enable, e.values.inflate_enable);
    EXPECT_EQ(p.id.find(':'), std::string::npos);
  }
}

TEST(FactoryPresets, ValuesOutsideTheParameterRangesAreClamped) {
  const presets::FactoryPreset wild{"wild", "Wild", {}, 150, -300, -30, 6, -10, true, true};
  const auto p = presets::factory_preset_to_preset(wild);
  EXPECT_EQ(p.values, (presets::NormalizedPresetValues{1, 0, 0, 0, 1, 0, 0}));
}

}  // namespace
