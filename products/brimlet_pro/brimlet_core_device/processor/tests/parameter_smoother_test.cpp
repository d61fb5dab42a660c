#include "processor/parameter_smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support/alloc_counter.h"

namespace brimlet_core_device::processor {
namespace {

using parameters::BrimletControlState;
using parameters::BrimletParamId;
using parameters::ControlSnapshot;

constexpr double kRate = 48000.0;  // ramps of 240 samples
constexpr size_t kMaxBlock = 512;

TEST(ParameterSmoother, RampLengthIsFiveMillisecondsAndAtLeastOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, uint64_t> cases[] = {
      {44100.0, 221}, {48000.0, 240}, {300.0, 2}, {299.0, 1},
      {0.0, 1},       {-48000.0, 1},  {nan, 1},   {1e30, std::numeric_limits<uint64_t>::max()},
  };
  for (auto [rate, length] : cases) EXPECT_EQ(ramp_length_for_rate(rate), length) << rate;
  BrimletControlState state;
  EXPECT_EQ(ParameterSmoother(state, 44100.0).ramp_length(), 221u);
}

TEST(ParameterSmoother, FirstStretchStartsAtItsValuesWithoutRamps) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<double> buffers(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  snapshot.input_gain = 1.0;
  snapshot.curve = 0.0;
  // An empty stretch does not count as the first one.
  smoother.render(buffers, 0, snapshot);
  smoother.render(buffers, 64, snapshot);
  const double boost = parameters::normalized_to_gain(1.0);
  for (double g : buffers.input_gain(64)) EXPECT_EQ(g, boost);
  EXPECT_EQ(buffers.clip_curve(64)[0].knee_power, buffers.clip_curve(64)[63].knee_power);
  EXPECT_FALSE(smoother.ramp(ParameterSmoother::kInputGain).moving());
}

TEST(ParameterSmoother, ChangeRampsAcrossStretchesAndLandsOnUnity) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<float> buffers(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  snapshot.output_gain = 0.5;
  smoother.render(buffers, 16, snapshot);
  snapshot.output_gain = 2.0 / 3.0;
  std::vector<float> seen;
  for (size_t stretch : {100u, 100u, 100u}) {
    smoother.render(buffers, stretch, snapshot);
    for (float g : buffers.output_gain(stretch)) seen.push_back(g);
  }
  for (size_t i = 0; i + 1 < 239; ++i) EXPECT_LT(seen[i], seen[i + 1]) << i;
  EXPECT_LT(seen[238], 1.0f);
  for (size_t i = 239; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1.0f) << i;
}

TEST(ParameterSmoother, BothChainsContinueTheSameRamps) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<float> narrow(state, kMaxBlock);
  ControlBuffers<double> wide(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  smoother.render(wide, 8, snapshot);
  snapshot.dry_wet = 0.0;
  smoother.render(narrow, 120, snapshot);
  EXPECT_FLOAT_EQ(narrow.dry_wet_at(119), 0.5f);
  smoother.render(wide, 120, snapshot);
  EXPECT_NEAR(wide.dry_wet_at(0), 1.0 - 121.0 / 240.0, 1e-12);
  EXPECT_EQ(wide.dry_wet_at(119), 0.0);
}

TEST(ParameterSmoother, SoftClipOffCollapsesTheKneeOntoTheCeiling) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<double> buffers(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  snapshot.clean_below = 0.5;  // -12 dB, below a -6 dB ceiling
  snapshot.ceiling = 0.75;
  smoother.render(buffers, 1, snapshot);
  snapshot.soft_clip_enable = 0.0;
  smoother.render(buffers, 300, snapshot);
  const auto curve = buffers.clip_curve(300);
  EXPECT_FALSE(curve[0].hard_clip);
  EXPECT_LT(curve[0].knee_start, curve[0].ceiling);
  EXPECT_TRUE(curve[239].hard_clip);
  EXPECT_EQ(curve[239].knee_start, curve[239].ceiling);
  EXPECT_EQ(buffers.ceiling_at(299), curve[0].ceiling);
}

TEST(ParameterSmoother, EverySampleOfACurveRampCarriesItsOwnRecord) {
  BrimletControlState state;
  state.store(BrimletParamId::Curve, 0.0);
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<float> buffers(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  smoother.render(buffers, 1, snapshot);
  EXPECT_NEAR(buffers.clip_curve(1)[0].knee_power, 6.0f, 1e-5);
  snapshot.curve = 1.0;
  smoother.render(buffers, 240, snapshot);
  const auto curve = buffers.clip_curve(240);
  for (size_t i = 1; i < 240; ++i) EXPECT_LT(curve[i].knee_power, curve[i - 1].knee_power) << i;
  const auto last = parameters::clip_curve_settings<float>(0.875, 1.0, 1.0);
  EXPECT_EQ(curve[239].knee_power, last.knee_power);
  EXPECT_NEAR(curve[239].knee_power, 1.25f, 1e-6);
}

TEST(ParameterSmoother, InflatorFollowsInflateOnlyWhileEnabled) {
  struct Case {
    double inflate;
    double enable;
    double mix;
    double coef_a;
  };
  const Case cases[] = {{0.3, 1.0, 0.3, 1.5}, {1.0, 1.0, 1.0, 2.0}, {1.0, 0.0, 0.0, 1.5}};
  for (const Case& c : cases) {
    BrimletControlState state;
    ParameterSmoother smoother(state, kRate);
    ControlBuffers<double> buffers(state, kMaxBlock);
    ControlSnapshot snapshot = ControlSnapshot::read(state);
    smoother.render(buffers, 4, snapshot);
    snapshot.inflate = c.inflate;
    snapshot.inflate_enable = c.enable;
    smoother.render(buffers, 250, snapshot);
    const auto& end = buffers.inflator(250)[249];
    EXPECT_DOUBLE_EQ(end.mix, c.mix) << c.inflate << " " << c.enable;
    EXPECT_DOUBLE_EQ(end.coef_a, c.coef_a) << c.inflate << " " << c.enable;
  }
}

TEST(ParameterSmoother, BuffersStartFromTheCurrentControls) {
  BrimletControlState state;
  state.store(BrimletParamId::Bypass, 1.0);
  state.store(BrimletParamId::SoftClipEnable, 0.0);
  state.store(BrimletParamId::Inflate, 0.3);
  state.store(BrimletParamId::InflateEnable, 1.0);
  const ControlBuffers<float> buffers(state, 32);
  EXPECT_EQ(buffers.bypass_at(31), 1.0f);
  EXPECT_EQ(buffers.output_gain_at(0), 1.0f);
  EXPECT_TRUE(buffers.clip_curve(32)[31].hard_clip);
  EXPECT_FLOAT_EQ(buffers.inflator(32)[0].mix, 0.3f);
}

TEST(ParameterSmoother, RenderingAllocatesNothing) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<float> narrow(state, kMaxBlock);
  ControlBuffers<double> wide(state, kMaxBlock);
  ControlSnapshot snapshot = ControlSnapshot::read(state);
  test_support::AllocationScope allocations;
  for (int block = 0; block < 8; ++block) {
    snapshot.input_gain = block % 2 ? 0.2 : 0.9;
    snapshot.curve = block * 0.1;
    snapshot.inflate = block * 0.1;
    snapshot.inflate_enable = 1.0;
    snapshot.soft_clip_enable = block % 3 ? 1.0 : 0.0;
    smoother.render(narrow, 200, snapshot);
    smoother.render(wide, 200, snapshot);
  }
  EXPECT_EQ(allocations.count(), 0u);
}

TEST(ParameterSmootherDeathTest, StretchLongerThanTheBuffersStops) {
  BrimletControlState state;
  ParameterSmoother smoother(state, kRate);
  ControlBuffers<double> buffers(state, 16);
  EXPECT_DEATH(smoother.render(buffers, 17, ControlSnapshot::read(state)), "maximum block");
}

}  // namespace
}  // namespace brimlet_core_device::processor
