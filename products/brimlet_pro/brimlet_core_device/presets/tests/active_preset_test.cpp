#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/write.h"
#include "presets/active_preset.h"
#include "presets/preset_catalog.h"

namespace presets = brimlet_core_device::presets;
using presets::ActivePresetPersistentState;

namespace {

TEST(ActivePreset, DefaultIsTheFactoryInitialState) {
  const auto state = ActivePresetPersistentState::default_state();
  EXPECT_EQ(state.preset_id, "initial-state");
  EXPECT_EQ(state.name, "Default Preset");
  EXPECT_EQ(state.values, (presets::NormalizedPresetValues{1, 1, 0.5, 0.875, 1, 0, 0}));
  EXPECT_EQ(json::write_compact(presets::active_preset_to_json(state)),
            R"({"preset_id":"initial-state","name":"Default Preset","values":{"dry_wet":1.0,)"
            R"("soft_clip_enable":1.0,"curve":0.5,"clean_below":0.875,"ceiling":1.0,"inflate":0.0,)"
            R"("inflate_enable":0.0}})");
}

TEST(ActivePreset, RoundTripsAndRequiresAllThreeKeys) {
  const auto catalog = presets::preset_catalog({});
  const auto state = ActivePresetPersistentState::from(catalog[3]);
  const std::string text = json::write_compact(presets::active_preset_to_json(state));
  EXPECT_EQ(*presets::read_active_preset(*json::parse(text)), state);

  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"preset_id":"a","name":"b"})", "missing field `values`"},
      {R"({"name":"b","values":{"dry_wet":1,"curve":1,"clean_below":1,"ceiling":1}})",
       "missing field `preset_id`"},
      {R"({"preset_id":"a","preset_id":"a","name":"b"})", "duplicate field `preset_id`"},
      {R"({"preset_id":"a","name":"b","values":{"dry_wet":1}})", "missing field `curve`"},
  };
  for (const auto& c : cases) {
    auto read = presets::read_active_preset(*json::parse(c.text, {.positions = false}));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message(), c.message);
  }
  auto extra = presets::read_active_preset(*json::parse(
      R"({"x":1,"preset_id":"user:1","name":"n","values":{"dry_wet":1,"curve":1,"clean_below":1,"ceiling":1}})"));
  EXPECT_TRUE(extra.ok());
}

}  // namespace
