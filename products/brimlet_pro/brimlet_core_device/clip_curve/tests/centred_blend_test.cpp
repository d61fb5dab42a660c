// The mix of the plain curve and its centred average at the base rate: none of the average
// within the full-clip level, no jump anywhere, next to none for a tone that passes the
// full-clip level by a little, all of it where the curve clips hard.
#include "clip_curve/centred_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "clip_curve/clip_curve.h"

namespace brimlet_core_device::clip_curve {
namespace {

using parameters::clip_curve_settings;

struct Setting {
  const char* name;
  ClipCurveSettings<double> clip;
  double inflator_mix;
};

// The defaults (Clean Below -3 dB, Curve 0), the sharpest knee, a plain clip at -12 dB, and the
// plain clip with the inflator in full.
std::vector<Setting> settings_table() {
  const auto plain = clip_curve_settings<double>(1.0, 0.5, 0.5);
  return {{"default knee", clip_curve_settings<double>(0.875, 1.0, 0.5), 0.0},
          {"sharp knee", clip_curve_settings<double>(0.5, 1.0, 0.0), 0.0},
          {"plain clip", plain, 0.0},
          {"plain clip inflated", plain, 1.0}};
}

double share_of(const Setting& s, double x, double previous) {
  const CentredAverageShare share(s.clip.full_clip_level(), bend_width(s.clip, s.inflator_mix));
  return share(x, previous);
}

// The curve alone mixed with its average over the step centred on x, as the base rate runs it.
double mixed_output(const Setting& s, double x, double previous) {
  const double plain = apply_clip_curve(s.clip, x);
  const double half = 0.5 * (x - previous);
  const double average = std::abs(half) < 1e-9
                             ? plain
                             : (integrate_clip_curve(s.clip, x + half) -
                                integrate_clip_curve(s.clip, x - half)) /
                                   (2.0 * half);
  return blend_centred_average(plain, average, share_of(s, x, previous), s.clip.ceiling);
}

TEST(CentredBlend, BendWidthIsTwiceTheKneesRunPastTheCeilingWidenedByTheInflator) {
  // A knee of power 2 (the centre of the Curve range) bends over its whole width.
  const auto centre = clip_curve_settings<double>(0.875, 1.0, 0.5);
  EXPECT_NEAR(bend_width(centre, 0.0), centre.knee_width, 1e-12);
  // The sharpest knee (power 6) bends over a third of its width.
  const auto sharp = clip_curve_settings<double>(0.875, 1.0, 0.0);
  EXPECT_NEAR(bend_width(sharp, 0.0), sharp.knee_width / 3.0, 1e-12);
  // A plain clip has no bend of its own; the inflator bends the range below the ceiling.
  const auto plain = clip_curve_settings<double>(1.0, 0.5, 0.5);
  EXPECT_EQ(bend_width(plain, 0.0), 0.0);
  EXPECT_NEAR(bend_width(plain, 0.5), plain.ceiling, 1e-15);
  EXPECT_NEAR(bend_width(plain, 1.0), 2.0 * plain.ceiling, 1e-15);
}

TEST(CentredBlend, NoShareWhileBothSamplesStayWithinTheFullClipLevel) {
  for (const Setting& s : settings_table()) {
    const double e = s.clip.full_clip_level();
    const double levels[] = {-e, -0.9 * e, -0.3 * e, 0.0, 0.2 * e, 0.7 * e, e};
    for (double x : levels) {
      for (double previous : levels) {
        EXPECT_EQ(share_of(s, x, previous), 0.0) << s.name << " " << previous << " -> " << x;
        // With no share the output is the plain curve itself, whatever the average.
        const double plain = apply_clip_curve(s.clip, x);
        EXPECT_EQ(blend_centred_average(plain, 0.123, 0.0, s.clip.ceiling), plain);
      }
    }
  }
}

// Along x for each of a set of previous samples, through the full-clip level, through the peak
// (where the step turns from heading out to heading back), through zero and through the ends of
// every ramp: the share moves by little for a small move of x, and so does the output.
TEST(CentredBlend, ShareAndOutputHaveNoJump) {
  for (const Setting& s : settings_table()) {
    const double e = s.clip.full_clip_level();
    for (double p : {-2.5, -1.3, -1.02, -0.4, 0.0, 0.6, 0.98, 1.0, 1.01, 1.2, 1.5, 2.0, 3.5}) {
      const double previous = p * e;
      const double dx = 1e-4 * e;
      double last_share = share_of(s, -4.0 * e, previous);
      double last_output = mixed_output(s, -4.0 * e, previous);
      double largest_share_move = 0.0;
      double largest_output_move = 0.0;
      for (double x = -4.0 * e + dx; x <= 4.0 * e; x += dx) {
        const double share = share_of(s, x, previous);
        const double output = mixed_output(s, x, previous);
        ASSERT_GE(share, 0.0) << s.name;
        ASSERT_LE(share, 1.0) << s.name;
        largest_share_move = std::max(largest_share_move, std::abs(share - last_share));
        largest_output_move = std::max(largest_output_move, std::abs(output - last_output));
        last_share = share;
        last_output = output;
      }
      EXPECT_LT(largest_share_move, 0.01) << s.name << " after " << p << " E";
      // The curve's own slope is at most 1; the mix may add a little to it, never a step.
      EXPECT_LT(largest_output_move, 3.0 * dx) << s.name << " after " << p << " E";
    }
  }
}

// The largest share over a second of a sine of `hz` at 48 kHz whose peak is `past_db` beyond
// the full-clip level.
double largest_share_of_tone(const Setting& s, double hz, double past_db) {
  const double peak = s.clip.full_clip_level() * std::pow(10.0, past_db / 20.0);
  double previous = 0.0;
  double largest = 0.0;
  for (int i = 0; i < 48000; ++i) {
    const double x = peak * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0);
    largest = std::max(largest, share_of(s, x, previous));
    previous = x;
  }
  return largest;
}

TEST(CentredBlend, AToneJustPastTheFullClipLevelKeepsThePlainCurveAndOneDrivenHardTakesTheAverage) {
  for (const Setting& s : settings_table()) {
    for (double hz : {3001.0, 7001.0, 13001.0, 19001.0}) {
      // Only the top sample or two pass the full-clip level: an average that bends just those
      // aliases more than the plain curve clips them.
      EXPECT_LT(largest_share_of_tone(s, hz, 0.25), 0.02) << s.name << " " << hz << " Hz";
      // Driven 12 dB past it, the samples that fall from the flat top take all of the average;
      // with the inflator, whose bend spans the whole range below the ceiling, only where the
      // steps grow as wide as that range.
      if (s.inflator_mix == 0.0 || hz > 10000.0) {
        EXPECT_EQ(largest_share_of_tone(s, hz, 12.0), 1.0) << s.name << " " << hz << " Hz";
      }
    }
  }
}

TEST(CentredBlend, FullShareWhereTheCurveClipsHard) {
  for (const Setting& s : settings_table()) {
    const double e = s.clip.full_clip_level();
    // Falling from deep in the flat top, across zero or not, in steps wider than any bend.
    EXPECT_EQ(share_of(s, -1.0 * e, 3.5 * e), 1.0) << s.name;
    EXPECT_EQ(share_of(s, 2.0 * e, -3.0 * e), 1.0) << s.name;
    // Heading out to a peak far past the full-clip level.
    EXPECT_EQ(share_of(s, 3.5 * e, -1.5 * e), 1.0) << s.name;
  }
}

TEST(CentredBlend, NaNInputGivesANaNOutput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Setting& s : settings_table()) {
    const double share = share_of(s, nan, 0.5);
    EXPECT_TRUE(share == 0.0 || std::isnan(share)) << s.name;
    EXPECT_TRUE(std::isnan(blend_centred_average(nan, 0.5, share, s.clip.ceiling))) << s.name;
    EXPECT_TRUE(std::isnan(mixed_output(s, nan, 2.0))) << s.name;
  }
}

}  // namespace
}  // namespace brimlet_core_device::clip_curve
