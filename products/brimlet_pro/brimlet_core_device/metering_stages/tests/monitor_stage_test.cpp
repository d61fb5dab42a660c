#include "metering_stages/monitor_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "test_support/alloc_counter.h"

namespace brimlet_core_device::metering_stages {
namespace {

using Mode = parameters::MonitorMode;
constexpr std::size_t kBlock = 441;  // 10 ms at 44.1 kHz
constexpr std::uint64_t kRamp = 221;

class MonitorStageTest : public testing::Test {
 protected:
  MonitorStage stage{kBlock, kRamp, 44100.0};
  std::uint64_t clock = 0;

  // One stretch with the processed signal `gain` times a -12 dBFS 1 kHz reference.
  void stretch(double gain = std::sqrt(2.0)) {
    stage.prepare(kBlock);
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t j = 0; j < kBlock; ++j) {
        const double x = 0.25 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(clock + j) / 44100.0);
        stage.meter().push(c, j, gain * x, x);
      }
    }
    stage.meter().finish_segment(kBlock);
    clock += kBlock;
  }
  void run(double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 100)); ++i) stretch();
  }
};

TEST_F(MonitorStageTest, BypassListeningIsRaisedToTheProcessedLoudness) {
  run(2.1);
  ASSERT_TRUE(stage.loudness_match_db());
  stage.set_requested_mode(Mode::Bypass);
  stretch();
  const double target = std::pow(10.0, *stage.loudness_match_db() / 20.0);
  EXPECT_NEAR(*stage.loudness_match_db(), 3.01, 0.05);
  EXPECT_NEAR(stage.match_gain(0), 1.0 + (target - 1.0) / kRamp, 1e-12);
  EXPECT_DOUBLE_EQ(stage.match_gain(kRamp - 1), target);
  EXPECT_DOUBLE_EQ(stage.bypass_weight(kRamp - 1), 1.0);
  EXPECT_EQ(stage.delta_weight(kBlock - 1), 0.0);

  // The held reading stays while bypass listening lasts, whatever the meter sees.
  for (int i = 0; i < 300; ++i) stretch(1.0);
  EXPECT_DOUBLE_EQ(stage.match_gain(kBlock - 1), target);

  // Match off moves the gain to 1 and back on to the held value.
  stage.set_loudness_match_off(true);
  stretch();
  EXPECT_DOUBLE_EQ(stage.match_gain(kRamp - 1), 1.0);
  stage.set_loudness_match_off(false);
  stretch();
  EXPECT_DOUBLE_EQ(stage.match_gain(kRamp - 1), target);

  // Leaving bypass ramps out; the live reading is published again.
  stage.set_requested_mode(Mode::Off);
  stretch(1.0);
  EXPECT_DOUBLE_EQ(stage.bypass_weight(kRamp - 1), 0.0);
  EXPECT_NEAR(*stage.loudness_match_db(), 0.0, 0.05);
}

TEST_F(MonitorStageTest, BypassBeforeTheMeterIsReadyStaysUnmatched) {
  run(1.0);
  stage.set_requested_mode(Mode::Bypass);
  run(3.0);  // the meter gets its 20 segments meanwhile
  EXPECT_FALSE(stage.loudness_match_db());
  EXPECT_EQ(stage.match_gain(0), 1.0);
  EXPECT_EQ(stage.match_gain(kBlock - 1), 1.0);
}

TEST_F(MonitorStageTest, DeltaListeningWaitsTwentyMillisecondsForItsPath) {
  EXPECT_EQ(stage.delta_warmup(), 882u);
  stage.set_requested_mode(Mode::Bypass);
  stretch();
  stage.set_requested_mode(Mode::Delta);
  stage.set_delta_path_active(true);
  stage.set_delta_countdown(stage.delta_warmup());
  for (int i = 0; i < 2; ++i) {  // stretches starting 0 and 441 samples after the path came on
    stretch();
    EXPECT_EQ(stage.active_mode(), Mode::Bypass);
    EXPECT_EQ(stage.delta_weight(kBlock - 1), 0.0);
    EXPECT_EQ(stage.bypass_weight(kBlock - 1), 1.0);
  }
  stretch();  // starts 882 samples after: delta begins
  EXPECT_EQ(stage.active_mode(), Mode::Delta);
  EXPECT_DOUBLE_EQ(stage.delta_weight(0), 1.0 / kRamp);
  EXPECT_DOUBLE_EQ(stage.bypass_weight(0), 1.0 - 1.0 / kRamp);
  EXPECT_EQ(stage.delta_weight(kRamp - 1), 1.0);
  EXPECT_EQ(stage.bypass_weight(kRamp - 1), 0.0);
}

TEST_F(MonitorStageTest, OfflineRenderingSilencesTheListeningRampsAtOnce) {
  stage.set_requested_mode(Mode::Bypass);
  stretch();
  stage.silence_for_offline();
  stage.set_requested_mode(Mode::Off);
  stretch();
  EXPECT_EQ(stage.active_mode(), Mode::Off);
  EXPECT_EQ(stage.bypass_weight(0), 0.0);
}

TEST_F(MonitorStageTest, PreparingAndMeteringDoNotAllocate) {
  stage.set_requested_mode(Mode::Bypass);
  test_support::AllocationScope scope;
  run(0.5);
  stage.set_requested_mode(Mode::Delta);
  run(0.5);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::metering_stages
