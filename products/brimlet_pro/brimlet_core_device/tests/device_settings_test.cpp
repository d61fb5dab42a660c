#include "brimlet_core_device/device_settings.h"

#include <gtest/gtest.h>

#include "outcome.h"

namespace brimlet_core_device {
namespace {

using fixtures::outcome;

TEST(DeviceSettingsTest, CommandTextsReadBackExactlyAndNothingElse) {
  for (auto mode : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
    EXPECT_EQ(phase_mode_from_command_value(command_value(mode)), mode);
  }
  for (auto mode : {StrictCeiling::Off, StrictCeiling::HardClip, StrictCeiling::Limiter}) {
    EXPECT_EQ(strict_ceiling_from_command_value(command_value(mode)), mode);
  }
  for (std::string_view text : {"Minimum_phase", "linear", "", "Limiter", "hard-clip"}) {
    EXPECT_FALSE(phase_mode_from_command_value(text)) << text;
    EXPECT_FALSE(strict_ceiling_from_command_value(text)) << text;
  }
  // Stored numbers outside the vocabularies.
  EXPECT_EQ(command_value(static_cast<OversamplingMode>(9)), "balanced");
  EXPECT_EQ(command_value(static_cast<StrictCeiling>(7)), "off");
}

TEST(DeviceSettingsTest, OversamplingFactorOfEveryMode) {
  struct Case {
    uint32_t mode, custom_factor, factor;
  };
  const Case cases[] = {{0, 8, 1},  {1, 8, 4},   {2, 8, 16},  {3, 2, 2},  {3, 32, 32},
                        {3, 64, 64}, {3, 4, 8},  {3, 128, 8}, {4, 8, 32}, {5, 8, 64},
                        {6, 8, 4},   {99, 64, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(oversampling_factor(c.mode, c.custom_factor), c.factor)
        << "mode " << c.mode << " custom " << c.custom_factor;
  }
}

TEST(DeviceSettingsTest, RefusedValuesNameThemselves) {
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {outcome(parse_oversampling_mode("Quality")),
       "INVALID_ARGUMENT: Unknown oversampling mode: Quality"},
      {outcome(parse_custom_factor(4)), "INVALID_ARGUMENT: Unknown custom oversampling factor: 4"},
      {outcome(parse_filter_order(7)), "INVALID_ARGUMENT: Unknown IIR filter order: 7"},
      {outcome(parse_phase_mode("Minimum_phase")),
       "INVALID_ARGUMENT: Unknown phase mode: Minimum_phase"},
      // A complete record is checked mode first, then factor, then order.
      {outcome(check_oversampling_settings({6, 4, 7, StrictCeiling::Off, true})),
       "INVALID_ARGUMENT: Unknown oversampling mode: 6"},
      {outcome(check_oversampling_settings({1, 4, 7, StrictCeiling::Off, true})),
       "INVALID_ARGUMENT: Unknown custom oversampling factor: 4"},
      {outcome(check_oversampling_settings({1, 8, 7, StrictCeiling::Off, true})),
       "INVALID_ARGUMENT: Unknown IIR filter order: 7"},
      {outcome(check_oversampling_settings(kPersistedDefaultOversampling)), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(*parse_oversampling_mode("maximum"), 5u);
}

TEST(DeviceSettingsTest, MetadataOffersEveryModeButCustom) {
  const OversamplingMetadata m = oversampling_metadata();
  const std::vector<SettingOption> modes = {{"off", "1x (Off)"},
                                            {"balanced", "4x (Eco)"},
                                            {"quality", "16x (Default)"},
                                            {"ultra", "32x (High CPU)"},
                                            {"maximum", "64x (Very High CPU)"}};
  EXPECT_EQ(m.modes, modes);
  EXPECT_EQ(m.custom_factors, (std::vector<uint32_t>{2, 8, 32, 64}));
  EXPECT_EQ(m.filter_orders, (std::vector<uint32_t>{6, 8, 10, 12}));
  const std::vector<SettingOption> ceilings = {
      {"off", "Off"}, {"hard_clip", "Hard Clip"}, {"limiter", "Limiter"}};
  EXPECT_EQ(m.strict_ceiling_options, ceilings);
  EXPECT_EQ(m.default_state, (OversamplingState{"quality", 8, 16, 8, true, "limiter"}));
  const std::vector<SettingOption> phases = {{"linear_phase", "Linear Phase"},
                                             {"minimum_phase", "Minimum Phase"}};
  EXPECT_EQ(phase_mode_options(), phases);
}

TEST(DeviceSettingsTest, ANewControlBlockReadsAsTheAnnouncedDefaultState) {
  parameters::BrimletControlState controls;
  EXPECT_EQ(oversampling_state(controls), oversampling_metadata().default_state);
}

}  // namespace
}  // namespace brimlet_core_device
