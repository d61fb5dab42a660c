/*
 * Checks how clip_curve_settings turns normalised clean-below, ceiling and curve positions into
 * linear levels and a knee shape, and how the resulting settings measure gain reduction. The same
 * inputs go through the double and float forms, which must agree closely on numbers and exactly on
 * the hard-clip flag. The reduction tests also build settings by hand, to get round numbers.
 */
#include "parameters/clip_curve_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimlet_core_device::parameters {
namespace {

// Position 0.875 is -3 dB, a level of about 0.708, which leaves a gap of 0.292 below the ceiling.
// Power 2 makes the knee twice that gap, so full clipping starts at 0.708 + 0.584 = 1.292.
TEST(ClipCurveSettings, DefaultsGiveASquareKneeBelowUnity) {
  const auto s = clip_curve_settings<double>(0.875, 1.0, 0.5);
  EXPECT_DOUBLE_EQ(s.knee_start, std::pow(10.0, -3.0 / 20.0));
  EXPECT_EQ(s.ceiling, 1.0);
  EXPECT_DOUBLE_EQ(s.knee_power, 2.0);
  EXPECT_DOUBLE_EQ(s.knee_width, 2.0 * (1.0 - s.knee_start));
  EXPECT_FALSE(s.hard_clip);
  EXPECT_DOUBLE_EQ(s.full_clip_level(), 1.2920542156158621);
}

TEST(ClipCurveSettings, CurveSetsKneePowerAndWidth) {
  struct Case {
    double curve;
    double power;
    double width_per_gap;  // knee_width / (ceiling - knee_start)
  };
  // The widths follow power / (power - 1): 6 / 5 = 1.2, 2 / 1 = 2 and 1.25 / 0.25 = 5. A curve of
  // -3 gives the same result as 0, which shows the clamp.
  const Case cases[] = {{0.0, 6.0, 1.2}, {0.5, 2.0, 2.0}, {1.0, 1.25, 5.0}, {-3.0, 6.0, 1.2}};
  for (const Case& c : cases) {
    const auto s = clip_curve_settings<double>(0.5, 0.9, c.curve);
    EXPECT_NEAR(s.knee_power, c.power, 1e-12) << c.curve;
    EXPECT_NEAR(s.knee_width / (s.ceiling - s.knee_start), c.width_per_gap, 1e-12) << c.curve;
    const auto f = clip_curve_settings<float>(0.5, 0.9, c.curve);
    EXPECT_NEAR(f.knee_power, c.power, 1e-5) << c.curve;
  }
}

TEST(ClipCurveSettings, CleanBelowAtOrAboveTheCeilingIsAPlainClip) {
  // The first value equals the ceiling position and the others lie above it; in each case the knee
  // start is held at the ceiling, exactly, leaving no gap for a knee.
  for (double clean_below : {0.5, 0.75, 1.0, 1.5}) {
    const auto s = clip_curve_settings<double>(clean_below, 0.5, 0.5);
    EXPECT_EQ(s.knee_start, s.ceiling) << clean_below;
    EXPECT_TRUE(s.hard_clip) << clean_below;
    const auto f = clip_curve_settings<float>(clean_below, 0.5, 0.5);
    EXPECT_EQ(f.knee_start, f.ceiling) << clean_below;
    EXPECT_TRUE(f.hard_clip) << clean_below;
  }
  // Just below the ceiling the knee still has room.
  EXPECT_FALSE(clip_curve_settings<double>(0.99, 1.0, 0.5).hard_clip);
}

TEST(ClipCurveSettings, SinglePrecisionFollowsDoublePrecision) {
  // Steps of an eighth and a quarter are exact in binary, so clean-below and ceiling meet at true
  // ties such as 0.25 and 0.25, where the hard-clip decision is most delicate.
  for (double a = 0.0; a <= 1.0; a += 0.125) {
    for (double b = 0.0; b <= 1.0; b += 0.25) {
      for (double c = 0.0; c <= 1.0; c += 0.1) {
        const auto d = clip_curve_settings<double>(a, b, c);
        const auto f = clip_curve_settings<float>(a, b, c);
        EXPECT_NEAR(f.knee_start, d.knee_start, 1e-6 * d.knee_start);
        EXPECT_NEAR(f.ceiling, d.ceiling, 1e-6 * d.ceiling);
        // The tolerance scales with the ceiling, not the width: the width comes from a difference
        // of two levels that may be tiny or zero, where a relative bound would be too strict.
        EXPECT_NEAR(f.knee_width, d.knee_width, 1e-5 * d.ceiling);
        EXPECT_NEAR(f.knee_power, d.knee_power, 1e-5 * d.knee_power);
        EXPECT_EQ(f.hard_clip, d.hard_clip) << a << " " << b << " " << c;
      }
    }
  }
}

TEST(ClipCurveSettings, ReductionMeasures) {
  const auto hard = clip_curve_settings<double>(1.0, 1.0, 0.5);
  // 20 * log10(2 / 1) = 6.02 dB; the second argument caps the result, as the next check shows with
  // 3 dB.
  EXPECT_NEAR(hard.ceiling_reduction_db(2.0, 100.0), 6.0206, 1e-4);
  EXPECT_EQ(hard.ceiling_reduction_db(2.0, 3.0), 3.0);
  EXPECT_EQ(hard.ceiling_reduction_db(0.5, 100.0), 0.0);
  // The level is taken with its sign, so a negative one counts as below the ceiling.
  EXPECT_EQ(hard.ceiling_reduction_db(-2.0, 100.0), 0.0);
  EXPECT_EQ(hard.knee_reduction_db(), 0.0);

  // Above the knee's end, not above the ceiling, is what counts for a soft curve.
  const ClipCurveSettings<double> centre{0.5, 1.0, 1.0, 2.0, false};
  // The knee ends at 0.5 + 1.0 = 1.5 and comes out at the ceiling of 1.0, a reduction by a factor
  // of 1.5. An input of 3.0 is then 3.0 / 1.5 = 2 times the knee's end.
  EXPECT_NEAR(centre.knee_reduction_db(), 20.0 * std::log10(1.5), 1e-12);
  EXPECT_NEAR(centre.ceiling_reduction_db(3.0, 100.0), 20.0 * std::log10(2.0), 1e-12);
  EXPECT_EQ(centre.ceiling_reduction_db(1.2, 100.0), 0.0);
  const ClipCurveSettings<float> centre32{0.5f, 1.0f, 1.0f, 2.0f, false};
  EXPECT_NEAR(centre32.knee_reduction_db(), 20.0 * std::log10(1.5), 1e-6);
}

}  // namespace
}  // namespace brimlet_core_device::parameters
