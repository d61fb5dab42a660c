#include "strict_ceiling/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "parameters/control_state.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::strict_ceiling {
namespace {

using parameters::BrimletControlState;
using parameters::BrimletParamId;
using parameters::StrictCeiling;

constexpr double kRate = 48000.0;
constexpr size_t kMaxBlock = 512;

// Runs the limiter over whole signals in stretches of `stretch` samples.
template <class S>
struct LimiterRig {
  explicit LimiterRig(double ceiling_normalized = 1.0)
      : lines(kMaxBlock, limiter.lookahead()), controls(make_controls(ceiling_normalized)) {}

  static processor::ControlBuffers<S> make_controls(double ceiling_normalized) {
    BrimletControlState state;
    state.store(BrimletParamId::Ceiling, ceiling_normalized);
    return processor::ControlBuffers<S>(state, kMaxBlock);
  }

  std::array<std::vector<S>, 2> run(const std::array<std::vector<S>, 2>& in, size_t channels,
                                    size_t stretch) {
    std::array<std::vector<S>, 2> out{std::vector<S>(in[0].size()), std::vector<S>(in[0].size())};
    for (size_t pos = 0; pos < in[0].size(); pos += stretch) {
      const size_t n = std::min(stretch, in[0].size() - pos);
      std::array<std::span<const S>, 2> view{};
      for (size_t ch = 0; ch < channels; ++ch)
        view[ch] = std::span<const S>(in[ch]).subspan(pos, n);
      limiter.process(lines, view, channels, n, controls);
      for (size_t ch = 0; ch < channels; ++ch) {
        std::copy_n(lines.limiter_output[ch].begin(), n, out[ch].begin() + pos);
      }
    }
    return out;
  }

  LookaheadLimiter limiter{kRate};
  LimiterDelayLines<S> lines;
  processor::ControlBuffers<S> controls;
};

template <class S>
class LimiterTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LimiterTest, SampleTypes);

// Constant 0.5 with one 2.0 spike at k on the left, a steady 0.5 on the right: the spike leaves
// exactly D samples late at the ceiling, the gain falls linearly over the D samples before it
// and recovers over the D samples after it, and the right channel follows the same gain.
TYPED_TEST(LimiterTest, SpikeComesOutLateAtTheCeilingWithLinearRamps) {
  using S = TypeParam;
  for (size_t stretch : {size_t{512}, size_t{7}, size_t{1}}) {
    LimiterRig<S> rig;
    const size_t d = rig.limiter.lookahead();
    ASSERT_EQ(d, 24u);
    const size_t k = 100;
    std::array<std::vector<S>, 2> in{std::vector<S>(300, S(0.5)), std::vector<S>(300, S(0.5))};
    in[0][k] = S(2.0);
    const auto out = rig.run(in, 2, stretch);

    EXPECT_EQ(out[0][k + d], S(1.0)) << stretch;
    for (size_t t = d; t < in[0].size(); ++t) {
      // Gain applied to input sample t - d: the share of the D averaged window minima that see
      // the spike, each 0.5 instead of 1.
      const long j = static_cast<long>(t - d) - static_cast<long>(k);
      long seeing = 0;
      if (j < 0 && -j <= static_cast<long>(d)) seeing = static_cast<long>(d) + j + 1;
      if (j >= 0 && j <= static_cast<long>(d)) seeing = static_cast<long>(d) - j;
      const double gain = 1.0 - 0.5 * static_cast<double>(seeing) / static_cast<double>(d);
      const double tol = std::is_same_v<S, float> ? 1e-6 : 1e-12;
      EXPECT_NEAR(out[0][t], static_cast<double>(in[0][t - d]) * gain, tol) << t;
      EXPECT_NEAR(out[1][t], 0.5 * gain, tol) << t;
      EXPECT_LE(out[0][t], S(1.0));
    }
    for (size_t t = 0; t < d; ++t) EXPECT_EQ(out[0][t], S(0)) << "look-ahead starts silent";
  }
}

// Below the ceiling the limiter is a pure delay: every sample passes bit for bit.
TYPED_TEST(LimiterTest, BelowTheCeilingTheOutputIsTheInputDelayed) {
  using S = TypeParam;
  LimiterRig<S> rig;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-0.99, 0.99);
  std::array<std::vector<S>, 2> in{std::vector<S>(1000), std::vector<S>(1000)};
  for (auto& ch : in)
    for (S& v : ch) v = static_cast<S>(dist(rng));
  const auto out = rig.run(in, 2, 333);
  const size_t d = rig.limiter.lookahead();
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t t = d; t < 1000; ++t) ASSERT_EQ(out[ch][t], in[ch][t - d]) << ch << " " << t;
}

// The delay lines and the gain window carry across stretches: any cut of the signal into
// stretches, shorter or longer than the look-ahead, limits it exactly as one cut does.
TYPED_TEST(LimiterTest, OutputDoesNotDependOnTheStretchLengths) {
  using S = TypeParam;
  std::mt19937 rng(3);
  std::normal_distribution<double> dist(0.0, 1.5);
  std::array<std::vector<S>, 2> in{std::vector<S>(3000), std::vector<S>(3000)};
  for (auto& ch : in)
    for (S& v : ch) v = static_cast<S>(dist(rng));
  for (size_t channels : {size_t{1}, size_t{2}}) {
    const auto reference = LimiterRig<S>(23.0 / 24.0).run(in, channels, 512);
    for (size_t stretch : {1u, 23u, 24u, 25u, 100u, 480u}) {
      EXPECT_EQ(LimiterRig<S>(23.0 / 24.0).run(in, channels, stretch), reference)
          << channels << " " << stretch;
    }
  }
}

// Loud noise against a ceiling of -1 dB never gets past it in either width, mono or stereo,
// and a NaN sample does not poison the gain of the samples around it.
TYPED_TEST(LimiterTest, LoudNoiseNeverExceedsTheCeiling) {
  using S = TypeParam;
  const double ceiling_normalized = 23.0 / 24.0;
  for (size_t channels : {size_t{1}, size_t{2}}) {
    LimiterRig<S> rig(ceiling_normalized);
    const S u = rig.controls.ceiling_at(0);
    ASSERT_NEAR(u, 0.8912509381337456, 1e-6);
    std::mt19937 rng(11);
    std::normal_distribution<double> dist(0.0, 2.0);
    std::array<std::vector<S>, 2> in{std::vector<S>(20000), std::vector<S>(20000)};
    for (auto& ch : in)
      for (S& v : ch) v = static_cast<S>(dist(rng));
    in[0][5000] = std::numeric_limits<S>::quiet_NaN();
    const auto out = rig.run(in, channels, 480);
    size_t limited = 0;
    for (size_t ch = 0; ch < channels; ++ch) {
      for (size_t t = 0; t < out[ch].size(); ++t) {
        if (t == 5000 + rig.limiter.lookahead() && ch == 0) continue;
        ASSERT_LE(std::abs(out[ch][t]), u) << ch << " " << t;
        limited += std::abs(out[ch][t]) < std::abs(in[ch][t >= 24 ? t - 24 : 0]) ? 1 : 0;
      }
    }
    EXPECT_GT(limited, 1000u);
  }
}

TEST(LimiterModes, RampsFollowTheModeWithoutAFadeIntoTheFirstStretch) {
  constexpr uint64_t kRamp = 240;
  struct Step {
    StrictCeiling mode;
    size_t n;
    double limiter_after;
    double hard_clip_after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first stretch in hard clip is fully in", {{StrictCeiling::HardClip, 1, 0.0, 1.0}}},
      {"an empty first call does not fix the start",
       {{StrictCeiling::Limiter, 0, 0.0, 0.0}, {StrictCeiling::HardClip, 1, 0.0, 1.0}}},
      {"off to limiter fades in over the ramp",
       {{StrictCeiling::Off, 1, 0.0, 0.0},
        {StrictCeiling::Limiter, 1, 1.0 / 240.0, 0.0},
        {StrictCeiling::Limiter, 239, 1.0, 0.0}}},
      {"hard clip stays in while the limiter fades in, then both fade out",
       {{StrictCeiling::HardClip, 1, 0.0, 1.0},
        {StrictCeiling::Limiter, 240, 1.0, 1.0},
        {StrictCeiling::Off, 120, 0.5, 0.5},
        {StrictCeiling::Off, 120, 0.0, 0.0}}},
  };
  for (const Case& c : cases) {
    LookaheadLimiter limiter(kRate);
    for (const Step& s : c.steps) {
      limiter.set_mode(s.mode, s.n, kRamp);
      double lim = limiter.limiter_ramp().current;
      double hard = limiter.hard_clip_ramp().current;
      for (size_t i = 0; i < s.n; ++i) {
        lim = limiter.limiter_ramp().next();
        hard = limiter.hard_clip_ramp().next();
      }
      EXPECT_NEAR(lim, s.limiter_after, 1e-12) << c.name;
      EXPECT_NEAR(hard, s.hard_clip_after, 1e-12) << c.name;
    }
  }
}

TEST(LimiterAllocation, ProcessAllocatesNothing) {
  LimiterRig<double> rig;
  std::vector<double> in(kMaxBlock, 3.0);
  std::array<std::span<const double>, 2> view{in, in};
  test_support::AllocationScope scope;
  rig.limiter.process(rig.lines, view, 2, kMaxBlock, rig.controls);
  rig.limiter.set_mode(StrictCeiling::Limiter, kMaxBlock, 240);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::strict_ceiling
