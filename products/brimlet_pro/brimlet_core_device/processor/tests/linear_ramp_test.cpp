#include "processor/linear_ramp.h"

#include <gtest/gtest.h>

#include <vector>

namespace brimlet_core_device::processor {
namespace {

TEST(LinearRamp, ReachesTheTargetExactlyOnItsLastSample) {
  LinearRamp ramp;
  ramp.snap(0.0);
  ramp.set_target(1.0, 240);
  EXPECT_EQ(ramp.next(), 1.0 / 240.0);
  double previous = 1.0 / 240.0;
  for (int i = 2; i < 240; ++i) {
    const double v = ramp.next();
    EXPECT_GT(v, previous) << i;
    EXPECT_LT(v, 1.0) << i;
    previous = v;
  }
  EXPECT_EQ(ramp.next(), 1.0);
  EXPECT_FALSE(ramp.moving());
  EXPECT_EQ(ramp.next(), 1.0);
}

TEST(LinearRamp, ChangesBelowTheResolutionStartNoRamp) {
  LinearRamp ramp;
  ramp.snap(0.5);
  ramp.set_target(0.5 + 0x1p-54, 240);
  EXPECT_FALSE(ramp.moving());
  EXPECT_EQ(ramp.target, 0.5);
  ramp.set_target(0.5 + 0x1p-52, 240);
  EXPECT_TRUE(ramp.moving());
  EXPECT_EQ(ramp.remaining, 240u);
}

TEST(LinearRamp, NewTargetMidRampRestartsFromTheValueReached) {
  LinearRamp ramp;
  ramp.snap(0.0);
  ramp.set_target(1.0, 240);
  for (int i = 0; i < 100; ++i) ramp.next();
  const double reached = ramp.current;
  ramp.set_target(0.5, 240);
  EXPECT_EQ(ramp.remaining, 240u);
  EXPECT_DOUBLE_EQ(ramp.next(), reached + (0.5 - reached) / 240.0);
  for (int i = 2; i < 240; ++i) ramp.next();
  EXPECT_EQ(ramp.next(), 0.5);
}

TEST(LinearRamp, ShortRampsApplyAtOnce) {
  for (uint64_t length : {0u, 1u}) {
    LinearRamp ramp;
    ramp.snap(0.0);
    ramp.set_target(0.8, length);
    EXPECT_FALSE(ramp.moving());
    EXPECT_EQ(ramp.current, 0.8);
  }
}

TEST(LinearRamp, FillsRampThenHoldOneMappedValue) {
  LinearRamp ramp;
  ramp.snap(0.0);
  ramp.set_target(2.0 / 3.0, 4);
  std::vector<float> gains(8);
  ramp.fill_gain(std::span<float>(gains));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gains[i],
              static_cast<float>(parameters::normalized_to_gain((i + 1) * (2.0 / 3.0) / 4.0)));
  }
  // 0 dB lands on exactly 1 and stays there, so the gain stage can skip unity.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(gains[i], 1.0f) << i;

  ramp.set_target(1.5, 2);
  std::vector<double> units(4);
  ramp.fill_unit(std::span<double>(units));
  EXPECT_DOUBLE_EQ(units[0], 1.0);  // clamped on the way, 2/3 + (1.5 − 2/3)/2 > 1
  EXPECT_EQ(units[3], 1.0);
  std::vector<double> raw(2);
  ramp.fill_raw(std::span<double>(raw));
  EXPECT_EQ(raw[1], 1.5);
}

}  // namespace
}  // namespace brimlet_core_device::processor
