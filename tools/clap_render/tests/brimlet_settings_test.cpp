#include "clap_render/brimlet_settings.h"

#include <gtest/gtest.h>

#include "brimlet_core_device/state_records.h"
#include "zorv_core_device/state_envelope.h"

namespace clap_render {
namespace {

namespace bcd = brimlet_core_device;
using core_device_interface::DevicePersistentState;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What a new device saves, with Input Gain turned and the quality oversampling it starts with.
DevicePersistentState saved_device_state() {
  DevicePersistentState state;
  state.device_state_version = 1;
  state.params = {{0, 0.3}, {1, 2.0 / 3.0}, {2, 0.0}, {3, 1.0}, {4, 0.875},
                  {5, 1.0}, {6, 0.0},       {7, 0.0}, {8, 1.0}, {9, 0.5}};
  auto& p = state.custom_properties;
  p[std::string(bcd::kStateMetaKey)] = bytes_of(bcd::write_record(bcd::BrimletPersistentStateMeta{}));
  p[std::string(bcd::kMeterScaleKey)] =
      bytes_of(bcd::write_meter_scale(bcd::settings::BrimletMeterScale::Dbfs));
  bcd::OversamplingSettings quality;
  quality.mode = 2;
  p[std::string(bcd::kOversamplingKey)] = bytes_of(bcd::write_record(quality));
  p[std::string(bcd::kActivePresetKey)] =
      bytes_of(bcd::write_record(bcd::presets::ActivePresetPersistentState::default_state()));
  return state;
}

DevicePersistentState applied(const DevicePersistentState& saved,
                              const BrimletSettingsRequest& request) {
  auto result = apply_brimlet_settings(zorv_core_device::encode_state_envelope(saved), request);
  EXPECT_TRUE(result.ok()) << result.error();
  auto decoded = zorv_core_device::decode_state_envelope(result.value());
  EXPECT_TRUE(decoded.ok());
  return std::move(decoded).value();
}

TEST(ApplyBrimletSettings, WritesTheOversamplingRecordOverWhatWasSaved) {
  DevicePersistentState without_property = saved_device_state();
  without_property.custom_properties.erase(std::string(bcd::kOversamplingKey));
  struct Case {
    const char* name;
    DevicePersistentState saved;
    BrimletSettingsRequest request;
    const char* record;
  } cases[] = {
      {"mode only", saved_device_state(), {.oversampling = "maximum"},
       R"({"mode":5,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"limiter"})"},
      {"ceiling keeps the saved mode", saved_device_state(), {.strict_ceiling = "off"},
       R"({"mode":2,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"off"})"},
      // An absent property is the persisted default (balanced), not the new device's quality.
      {"absent property", without_property, {.strict_ceiling = "hard_clip"},
       R"({"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"hard_clip"})"},
  };
  for (const auto& c : cases) {
    const DevicePersistentState state = applied(c.saved, c.request);
    EXPECT_EQ(text_of(state.custom_properties.at(std::string(bcd::kOversamplingKey))), c.record)
        << c.name;
    EXPECT_EQ(state.params, c.saved.params) << c.name;
  }
}

TEST(ApplyBrimletSettings, PhaseModeAndPresetGoWhereTheDeviceReadsThem) {
  const DevicePersistentState saved = saved_device_state();
  const DevicePersistentState state =
      applied(saved, {.phase_mode = "minimum_phase", .preset = "mastering-gentle"});
  EXPECT_EQ(text_of(state.custom_properties.at(std::string(bcd::kPhaseModeKey))),
            R"({"value":"minimum_phase"})");
  EXPECT_TRUE(text_of(state.custom_properties.at(std::string(bcd::kActivePresetKey)))
                  .starts_with(R"({"preset_id":"mastering-gentle","name":"Mastering Gentle",)"));
  // The preset's seven values; Input Gain, Output Gain and Bypass as saved.
  EXPECT_DOUBLE_EQ(state.params.at(5), 23.0 / 24.0);  // Ceiling -1 dB
  EXPECT_DOUBLE_EQ(state.params.at(9), 0.69);         // Curve
  EXPECT_EQ(state.params.at(3), 1.0);                 // Dry/Wet
  EXPECT_EQ(state.params.at(0), 0.3);
  EXPECT_EQ(state.params.at(1), saved.params.at(1));
  EXPECT_EQ(state.params.at(2), 0.0);
}

TEST(ApplyBrimletSettings, RefusesUnknownTextsAndForeignStates) {
  const auto saved = zorv_core_device::encode_state_envelope(saved_device_state());
  DevicePersistentState foreign = saved_device_state();
  foreign.custom_properties.clear();
  struct Case {
    std::vector<uint8_t> state;
    BrimletSettingsRequest request;
    std::string message;
  } cases[] = {
      {saved, {.oversampling = "64x"},
       "Unknown oversampling mode: 64x (one of off, balanced, quality, custom, ultra, maximum)"},
      {saved, {.strict_ceiling = "Limiter"},
       "Unknown strict ceiling mode: Limiter (one of off, hard_clip, limiter)"},
      {saved, {.phase_mode = "linear"},
       "Unknown phase mode: linear (one of linear_phase, minimum_phase)"},
      {saved, {.preset = "loud"}, "Unknown factory preset: loud (one of " + factory_preset_ids() + ")"},
      {zorv_core_device::encode_state_envelope(foreign), {.preset = "mastering-gentle"},
       "The plug-in's saved state is not a Brimlet Pro state"},
  };
  for (const auto& c : cases) {
    auto result = apply_brimlet_settings(c.state, c.request);
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
  auto garbage = apply_brimlet_settings(bytes_of("{\"format_version\":"), {.preset = "x"});
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(garbage.error().starts_with("The plug-in's saved state does not read: "));
  EXPECT_TRUE(factory_preset_ids().starts_with("initial-state, mastering-gentle, "));
}

}  // namespace
}  // namespace clap_render
