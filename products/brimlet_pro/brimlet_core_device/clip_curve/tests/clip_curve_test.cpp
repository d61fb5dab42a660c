#include "clip_curve/clip_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "integrate.h"

namespace brimlet_core_device::clip_curve {
namespace {

using parameters::clip_curve_settings;

const ClipCurveSettings<double> kCentre{0.5, 1.0, 1.0, 2.0, false};  // w 0.5, u 1, h 1, q 2

TEST(ClipCurve, DefaultSettingsShapeTheKnee) {
  const auto s = clip_curve_settings<double>(0.875, 1.0, 0.5);
  EXPECT_NEAR(apply_clip_curve(s, 1.0), 0.9269864460960344, 1e-15);
  EXPECT_NEAR(apply_clip_curve(s, -1.0), -0.9269864460960344, 1e-15);
  EXPECT_EQ(apply_clip_curve(s, 0.7), 0.7);
  EXPECT_EQ(apply_clip_curve(s, 1.2920542156158621), 1.0);
  EXPECT_LT(apply_clip_curve(s, 1.2910542156158621), 1.0);
  EXPECT_EQ(apply_clip_curve(s, 5.0), 1.0);

  const auto f = clip_curve_settings<float>(0.875, 1.0, 0.5);
  EXPECT_NEAR(apply_clip_curve(f, 1.0f), 0.9269864460960344, 1e-6);
}

TEST(ClipCurve, CentredCurveAndPlainClip) {
  EXPECT_EQ(apply_clip_curve(kCentre, 1.0), 0.875);
  EXPECT_EQ(apply_clip_curve(kCentre, 1.5), 1.0);
  EXPECT_EQ(apply_clip_curve(kCentre, 0.5), 0.5);

  const auto hard = clip_curve_settings<double>(1.0, 0.5, 0.5);
  const double u = hard.ceiling;
  EXPECT_EQ(apply_clip_curve(hard, 2.0 * u), u);
  EXPECT_EQ(apply_clip_curve(hard, -2.0 * u), -u);
  EXPECT_EQ(apply_clip_curve(hard, 0.2), 0.2);
  EXPECT_TRUE(std::isnan(apply_clip_curve(hard, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(apply_clip_curve(kCentre, std::numeric_limits<double>::quiet_NaN())));
}

TEST(ClipCurve, KneeLeavesTheLineSmoothlyAndArrivesFlat) {
  for (double curve : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const auto s = clip_curve_settings<double>(0.5, 0.8, curve);
    const double w = s.knee_start;
    const double e = s.full_clip_level();
    const double d = 1e-7;
    // Only an exponent of 2 or more leaves the line with a slope measurably close to 1.
    if (s.knee_power >= 2.0) {
      EXPECT_NEAR((apply_clip_curve(s, w + d) - apply_clip_curve(s, w)) / d, 1.0, 1e-4) << curve;
    }
    EXPECT_NEAR((apply_clip_curve(s, e) - apply_clip_curve(s, e - d)) / d, 0.0, 1e-4) << curve;
    double previous = 0.0;
    for (double a = 0.0; a <= 2.0 * e; a += e / 500.0) {
      const double y = apply_clip_curve(s, a);
      EXPECT_GE(y, previous) << curve << " at " << a;
      EXPECT_LE(y, s.ceiling) << curve << " at " << a;
      previous = y;
    }
  }
}

TEST(ClipCurve, AntiderivativeMatchesTheIntegralOfTheCurve) {
  const ClipCurveSettings<double> cases[] = {
      clip_curve_settings<double>(0.875, 1.0, 0.5),
      clip_curve_settings<double>(0.3, 0.7, 0.0),
      clip_curve_settings<double>(0.3, 0.7, 1.0),
      clip_curve_settings<double>(1.0, 0.6, 0.5),  // plain clip
      kCentre,
  };
  for (const auto& s : cases) {
    const double e = s.full_clip_level();
    for (double a = 0.0; a <= 2.0 * e; a += e / 37.0) {
      const double numeric = testing::integrate([&](double v) { return apply_clip_curve(s, v); },
                                                0.0, a, {s.knee_start, e});
      EXPECT_NEAR(integrate_clip_curve(s, a), numeric, 1e-12) << "a " << a;
      EXPECT_EQ(integrate_clip_curve(s, -a), integrate_clip_curve(s, a));
    }
  }
  EXPECT_EQ(integrate_clip_curve(clip_curve_settings<double>(1.0, 1.0, 0.5), 0.5), 0.125);
}

}  // namespace
}  // namespace brimlet_core_device::clip_curve
