#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/preset_catalog.h"

namespace presets = brimlet_core_device::presets;
using presets::PresetStepDirection;

namespace {

std::vector<presets::UserPreset> two_user_presets() {
  return {{"user:5", "Mine", {0.1, 0.0, 0.2, 0.3, 0.4, 0.5, 0.0}},
          {"user:7", "Also mine", {1.5, 1.0, 0.5, 0.5, 0.5, 0.5, 1.0}}};
}

TEST(PresetCatalog, FactoryPresetsFirstThenUserPresetsInLibraryOrder) {
  const auto factory_only = presets::preset_catalog({});
  ASSERT_EQ(factory_only.size(), 9u);
  EXPECT_EQ(factory_only.front().id, "initial-state");
  EXPECT_EQ(factory_only.back().id, "bass-density");

  const auto catalog = presets::preset_catalog(two_user_presets());
  ASSERT_EQ(catalog.size(), 11u);
  EXPECT_EQ(catalog[9], (presets::Preset{"user:5", "Mine", {}, {0.1, 0.0, 0.2, 0.3, 0.4, 0.5, 0.0},
                                         presets::PresetOrigin::User}));
  EXPECT_EQ(catalog[10].id, "user:7");
  EXPECT_EQ(catalog[10].values.dry_wet, 1.5);  // copied, not clamped
}

TEST(PresetCatalog, FindMatchesIdsExactlyAndTakesTheFirst) {
  auto users = two_user_presets();
  users[1].id = "mastering-gentle";  // a hand-edited file may reuse a factory id
  const auto catalog = presets::preset_catalog(users);
  EXPECT_EQ(presets::find_preset(catalog, "mastering-gentle")->origin, presets::PresetOrigin::Factory);
  EXPECT_EQ(presets::find_preset(catalog, "user:5")->name, "Mine");
  for (const char* id : {"Initial-State", "user:5 ", ""}) {
    auto missing = presets::find_preset(catalog, id);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), pelvar_error::StatusCode::InvalidArgument);
    EXPECT_EQ(missing.error().message(), std::string("Unknown preset id: ") + id);
  }
}

TEST(PresetCatalog, SteppingWrapsAroundAndRestartsFromUnknownIds) {
  const auto factory = presets::preset_catalog({});
  const auto with_users = presets::preset_catalog(two_user_presets());
  const struct {
    const std::vector<presets::Preset>* catalog;
    const char* from;
    PresetStepDirection direction;
    const char* to;
  } cases[] = {
      {&factory, "initial-state", PresetStepDirection::Next, "mastering-gentle"},
      {&factory, "mastering-gentle", PresetStepDirection::Previous, "initial-state"},
      {&factory, "bass-density", PresetStepDirection::Next, "initial-state"},
      {&factory, "initial-state", PresetStepDirection::Previous, "bass-density"},
      {&with_users, "initial-state", PresetStepDirection::Previous, "user:7"},
      {&with_users, "bass-density", PresetStepDirection::Next, "user:5"},
      {&with_users, "user:7", PresetStepDirection::Next, "initial-state"},
      {&with_users, "user:gone", PresetStepDirection::Next, "initial-state"},
      {&with_users, "user:gone", PresetStepDirection::Previous, "user:7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presets::step_preset(*c.catalog, c.from, c.direction).id, c.to) << c.from;
  }
}

TEST(PresetCatalog, SummaryFlagsTheValuesThatTakePart) {
  const auto catalog = presets::preset_catalog({});
  const auto summary = presets::preset_summary(*presets::find_preset(catalog, "mastering-gentle"));
  EXPECT_EQ(summary.id, "mastering-gentle");
  EXPECT_EQ(summary.name, "Mastering Gentle");
  EXPECT_EQ(summary.tags, (std::vector<std::string>{"Master", "Transparent"}));
  EXPECT_EQ(summary.origin, presets::PresetOrigin::Factory);
  const struct {
    const char* name;
    const char* text;
    uint8_t flag;
  } expected[] = {{"Ceiling", "-1.0 dB", 1},
                  {"Clean Below", "-3.0 dB", 1},
                  {"Curve", "+38", 1},
                  {"Inflate", "0 %", 0},
                  {"Dry/Wet", "100 %", 1}};
  ASSERT_EQ(summary.values.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(summary.values[i].name, expected[i].name);
    EXPECT_EQ(summary.values[i].display_text, expected[i].text);
    EXPECT_EQ(summary.values[i].flag, expected[i].flag) << expected[i].name;
  }
  EXPECT_DOUBLE_EQ(summary.values[0].normalized, 23.0 / 24);

  // With soft clipping off, Clean Below and Curve no longer take part.
  presets::Preset off = catalog[0];
  off.values.soft_clip_enable = 0.0;
  const auto off_summary = presets::preset_summary(off);
  EXPECT_EQ(off_summary.values[1].flag, 0);
  EXPECT_EQ(off_summary.values[2].flag, 0);
}

}  // namespace
