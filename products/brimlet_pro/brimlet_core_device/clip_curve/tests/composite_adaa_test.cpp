#include "clip_curve/composite_adaa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "integrate.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::clip_curve {
namespace {

using parameters::clip_curve_settings;

struct Setting {
  const char* name;
  ClipCurveSettings<double> clip;
  InflatorSettings<double> inflator;
};

std::vector<Setting> settings_table() {
  return {
      {"defaults", clip_curve_settings<double>(0.875, 1.0, 0.5), inflator_settings<double>(0.0)},
      {"defaults inflate 30%", clip_curve_settings<double>(0.875, 1.0, 0.5),
       inflator_settings<double>(0.3)},
      {"sharp knee inflate 70%", clip_curve_settings<double>(0.5, 0.8, 0.0),
       inflator_settings<double>(0.7)},
      {"wide knee inflate 100%", clip_curve_settings<double>(0.2, 0.75, 1.0),
       inflator_settings<double>(1.0)},
      {"plain clip inflate 60%", clip_curve_settings<double>(1.0, 0.5, 0.5),
       inflator_settings<double>(0.6)},
  };
}

// A deterministic test signal in [-amplitude, amplitude].
std::vector<double> noise(size_t n, double amplitude) {
  std::vector<double> out(n);
  uint32_t state = 12345;
  for (double& v : out) {
    state = state * 1664525u + 1013904223u;
    v = amplitude * (static_cast<double>(state) / 2147483648.0 - 1.0);
  }
  return out;
}

TEST(CompositeAdaa, AntiderivativeMatchesTheIntegralAcrossTheKnee) {
  for (const Setting& s : settings_table()) {
    CompositeAdaa adaa;
    (void)adaa.process_sample(s.clip, s.inflator, 0.1, 0.0);  // builds the cache
    const double w = s.clip.knee_start;
    const double e = s.clip.full_clip_level();
    for (double a = 0.0; a <= 1.5 * e; a += e / 41.0) {
      const double numeric = testing::integrate(
          [&](double v) { return apply_composite(s.clip, s.inflator, v); }, 0.0, a, {w, e});
      EXPECT_NEAR(adaa.antiderivative(a), numeric, 1e-11) << s.name << " a " << a;
    }
  }
}

TEST(CompositeAdaa, OutputIsTheMeanOfTheCompositeBetweenTwoInputs) {
  const std::pair<double, double> steps[] = {
      {0.0, 0.9}, {-0.8, 1.1}, {0.95, 1.4}, {-2.0, -0.1}, {1.3, 3.0}};
  for (const Setting& s : settings_table()) {
    for (auto [xp, x] : steps) {
      CompositeAdaa adaa;
      const double y = adaa.process_sample(s.clip, s.inflator, x, xp);
      const double w = s.clip.knee_start;
      const double e = s.clip.full_clip_level();
      const double mean =
          testing::integrate([&](double v) { return apply_composite(s.clip, s.inflator, v); }, xp,
                             x, {-e, -w, 0.0, w, e}) /
          (x - xp);
      EXPECT_NEAR(y, mean, 1e-11) << s.name << " " << xp << " -> " << x;
    }
  }
}

TEST(CompositeAdaa, CloseInputsEvaluateTheCompositeAtTheMidpoint) {
  const ClipCurveSettings<double> centre{0.5, 1.0, 1.0, 2.0, false};
  const auto full = inflator_settings<double>(1.0);
  CompositeAdaa adaa;
  EXPECT_EQ(adaa.process_sample(centre, full, 0.5, 0.5), 0.75);
  EXPECT_EQ(adaa.process_sample(centre, full, 0.5 + 4e-7, 0.5 - 4e-7),
            apply_composite(centre, full, 0.5));
  EXPECT_EQ(adaa.process_sample(centre, full, 3.0, 3.0), 1.0);

  const auto hard = clip_curve_settings<double>(1.0, 0.5, 0.5);
  CompositeAdaa plain;
  EXPECT_EQ(plain.process_sample(hard, inflator_settings<double>(0.0), 2.0 * hard.ceiling,
                                 2.0 * hard.ceiling),
            hard.ceiling);
}

TEST(CompositeAdaa, NeverExceedsTheCeiling) {
  const std::vector<double> input = noise(4096, 4.0);
  for (const Setting& s : settings_table()) {
    CompositeAdaa adaa64;
    CompositeAdaa adaa32;
    const auto clip32 = clip_curve_settings<float>(0.5, 0.3, 0.9);
    const auto inflator32 = inflator_settings<float>(0.8);
    double xp = 0.0;
    for (double x : input) {
      EXPECT_LE(std::abs(adaa64.process_sample(s.clip, s.inflator, x, xp)), s.clip.ceiling);
      EXPECT_LE(std::abs(adaa32.process_sample(clip32, inflator32, static_cast<float>(x),
                                               static_cast<float>(xp))),
                clip32.ceiling);
      xp = x;
    }
  }
  // Settings that move every sample, as during a ramp.
  CompositeAdaa ramping;
  double xp = 0.0;
  for (size_t i = 0; i < input.size(); ++i) {
    const double r = static_cast<double>(i) / input.size();
    const auto clip = clip_curve_settings<double>(r, 1.0 - 0.5 * r, r);
    const double y = ramping.process_sample(clip, inflator_settings<double>(r), input[i], xp);
    EXPECT_LE(std::abs(y), clip.ceiling) << i;
    xp = input[i];
  }
}

TEST(CompositeAdaa, CachedStateGivesWhatAFreshInstanceGives) {
  // Reusing F(xp), keeping the cache and rebuilding it must all be invisible in the output.
  const auto a = settings_table()[1];
  const auto b = settings_table()[3];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto broken = a.clip;
  broken.knee_start = nan;
  struct Step {
    const Setting* s;
    double x;
    double xp;
  };
  const Setting broken_setting{"nan knee", broken, a.inflator};
  const Step steps[] = {
      {&a, 0.9, 0.2},
      {&a, 1.2, 0.9},               // reuses F(0.9)
      {&b, 1.5, 1.2},               // settings change: F(1.2) recomputed with b
      {&b, 0.4, 0.3},               // previous input differs: recomputed
      {&b, 0.4 + 4e-7, 0.4},        // too close to divide: no antiderivative taken
      {&b, 0.9, 0.4 + 4e-7},        // its input was never cached: recomputed
      {&a, 0.9, 0.9},               // settings change on a step too close to divide
      {&a, 1.2, 0.9},               // the first step that divides rebuilds for them
      {&broken_setting, 0.5, 0.4},  // NaN settings: output NaN, cache unusable
      {&broken_setting, 0.6, 0.5},  // still NaN: rebuilt again, not reused
      {&a, 1.1, 0.6},               // back to valid settings
      {&a, 1.1, 1.1},
  };
  CompositeAdaa running;
  for (const Step& st : steps) {
    CompositeAdaa fresh;
    const double want = fresh.process_sample(st.s->clip, st.s->inflator, st.x, st.xp);
    const double got = running.process_sample(st.s->clip, st.s->inflator, st.x, st.xp);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << st.s->name;
    } else {
      EXPECT_EQ(got, want) << st.s->name << " " << st.xp << " -> " << st.x;
    }
  }
  EXPECT_EQ(running.coefficients().key.clip.knee_start, a.clip.knee_start);
}

TEST(CompositeAdaa, SinglePrecisionComputesInDoubleAndRoundsOnce) {
  const auto clip = clip_curve_settings<float>(0.875, 1.0, 0.5);
  const auto inflator = inflator_settings<float>(0.4);
  const ClipCurveSettings<double> clip64{clip.knee_start, clip.ceiling, clip.knee_width,
                                         clip.knee_power, clip.hard_clip};
  const InflatorSettings<double> inflator64{inflator.coef_a, inflator.coef_b, inflator.coef_c,
                                            inflator.coef_d, inflator.mix};
  CompositeAdaa a32;
  CompositeAdaa a64;
  float xp = 0.0f;
  for (double v : noise(256, 2.0)) {
    const float x = static_cast<float>(v);
    EXPECT_EQ(a32.process_sample(clip, inflator, x, xp),
              static_cast<float>(a64.process_sample(clip64, inflator64, double{x}, double{xp})));
    xp = x;
  }
}

TEST(CompositeAdaa, ProcessingAllocatesNothing) {
  const auto settings = settings_table();
  const std::vector<double> input = noise(512, 2.0);
  CompositeAdaa adaa;
  test_support::AllocationScope allocations;
  double xp = 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < input.size(); ++i) {
    const Setting& s = settings[i % settings.size()];
    sum += adaa.process_sample(s.clip, s.inflator, input[i], xp);
    xp = input[i];
  }
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace brimlet_core_device::clip_curve
