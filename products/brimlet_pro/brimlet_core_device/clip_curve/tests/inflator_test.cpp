#include "clip_curve/inflator.h"

#include <gtest/gtest.h>

namespace brimlet_core_device::clip_curve {
namespace {

TEST(Inflator, SettingsFromTheInflateAmount) {
  struct Case {
    double inflate;
    InflatorSettings<double> want;
  };
  const Case cases[] = {
      {0.3, {1.5, 0.0, -0.5, 0.0625, 0.3}},
      {0.75, {1.75, -0.5, -0.25, 0.015625, 0.75}},
      {1.0, {2.0, -1.0, 0.0, 0.0, 1.0}},
      {0.0, {1.5, 0.0, -0.5, 0.0625, 0.0}},
  };
  for (const Case& c : cases) {
    const auto d = inflator_settings<double>(c.inflate);
    const auto f = inflator_settings<float>(c.inflate);
    const double got_d[] = {d.coef_a, d.coef_b, d.coef_c, d.coef_d, d.mix};
    const float got_f[] = {f.coef_a, f.coef_b, f.coef_c, f.coef_d, f.mix};
    const double want[] = {c.want.coef_a, c.want.coef_b, c.want.coef_c, c.want.coef_d, c.want.mix};
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(got_d[i], want[i], 1e-15) << c.inflate << " field " << i;
      EXPECT_NEAR(got_f[i], want[i], 1e-7) << c.inflate << " field " << i;
    }
  }
}

TEST(Inflator, FullInflateRaisesLowLevelsAndKeepsTheCeiling) {
  const auto full = inflator_settings<double>(1.0);
  EXPECT_EQ(apply_inflator(1.0, full, 0.5), 0.75);
  EXPECT_EQ(apply_inflator(1.0, full, -0.5), -0.75);

  const ClipCurveSettings<double> centre{0.5, 1.0, 1.0, 2.0, false};
  EXPECT_EQ(apply_composite(centre, full, 0.5), 0.75);
  EXPECT_EQ(apply_composite(centre, full, 1.5), 1.0);
  EXPECT_EQ(apply_composite(centre, full, 40.0), 1.0);
}

TEST(Inflator, EveryAmountIsMonotoneAndPinnedAtZeroAndCeiling) {
  const double u = 0.6;
  for (double inflate = 0.0; inflate <= 1.0; inflate += 0.05) {
    const auto s = inflator_settings<double>(inflate);
    EXPECT_EQ(apply_inflator(u, s, 0.0), 0.0);
    EXPECT_NEAR(apply_inflator(u, s, u), u, 1e-15);
    EXPECT_NEAR(apply_inflator(u, s, -u), -u, 1e-15);
    double previous = 0.0;
    for (double y = 0.0; y <= u; y += u / 200.0) {
      const double out = apply_inflator(u, s, y);
      EXPECT_GE(out, previous - 1e-15) << inflate << " at " << y;
      EXPECT_GE(out, y - 1e-15) << inflate << " at " << y;
      EXPECT_LE(out, u) << inflate << " at " << y;
      previous = out;
    }
  }
}

TEST(Inflator, NoMixPassesSamplesBitForBit) {
  const auto off = inflator_settings<float>(0.0);
  for (float y : {0.1f, -0.33333334f, 0.9999999f}) EXPECT_EQ(apply_inflator(1.0f, off, y), y);
}

}  // namespace
}  // namespace brimlet_core_device::clip_curve
