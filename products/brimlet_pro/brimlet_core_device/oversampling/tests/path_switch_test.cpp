#include "oversampling/path_switch.h"

#include <gtest/gtest.h>

#include <random>

#include "bank_fixture.h"
#include "oversampling/latency_aligned_bypass.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::oversampling {
namespace {

using testing_support::Settings;
using Phase = PathSwitch::Phase;

constexpr OversamplingConfig k16x{16, 8, true, false};
constexpr OversamplingConfig k4x{4, 8, true, false};
constexpr OversamplingConfig k4xMin{4, 8, true, true};
constexpr OversamplingConfig k1x{1, 8, true, false};

// A request runs the other path on it, unheard for its settling length, then crossfades in
// equal steps over 10 ms; the last step is the new path alone, which is the path heard from the
// next stretch on.
TEST(PathSwitch, ARequestSettlesTheOtherPathAndThenCrossfades) {
  struct Rate {
    double sample_rate;
    std::size_t fade_len;
  };
  for (const Rate rate : {Rate{48000.0, 480}, Rate{44100.0, 441}, Rate{100.0, 1}}) {
    PathSwitch path_switch(k16x, 64, rate.sample_rate);
    ASSERT_EQ(path_switch.fade_len(), rate.fade_len);
    path_switch.prepare(64, k16x);
    const PathSwitch::Plan plan = path_switch.prepare(64, k4xMin);
    EXPECT_EQ(plan.heard, 0u);
    EXPECT_TRUE(plan.restart_incoming);
    EXPECT_TRUE(plan.incoming_runs);
    EXPECT_EQ(path_switch.config(1), k4xMin);
    std::vector<double> got(path_switch.weights(64).begin(), path_switch.weights(64).end());
    while (path_switch.heard() == 0) {
      path_switch.prepare(64, k4xMin);
      got.insert(got.end(), path_switch.weights(64).begin(), path_switch.weights(64).end());
    }

    const std::size_t settling = settling_length(k4xMin);
    ASSERT_EQ(got.size(), (settling + rate.fade_len + 63) / 64 * 64);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double expected =
          i < settling ? 0.0 : std::min(1.0, double(i - settling + 1) / double(rate.fade_len));
      ASSERT_DOUBLE_EQ(got[i], expected) << rate.sample_rate << " " << i;
    }
    EXPECT_EQ(path_switch.heard(), 1u);
    EXPECT_EQ(path_switch.phase(), Phase::Steady);
    const PathSwitch::Plan steady = path_switch.prepare(64, k4xMin);
    EXPECT_EQ(steady.heard, 1u);
    EXPECT_FALSE(steady.incoming_runs);
  }
}

TEST(PathSwitch, RequestsWhileASwitchRuns) {
  PathSwitch path_switch(k16x, 64, 48000.0);
  path_switch.prepare(64, k16x);

  // Repeats, and unsupported values that read as the settings heard, start nothing.
  for (const OversamplingConfig same : {k16x, OversamplingConfig{16, 7, true, false}}) {
    EXPECT_FALSE(path_switch.prepare(64, same).incoming_runs);
  }

  // While the other path settles: another request starts it over on that one; the settings
  // heard call it off.
  path_switch.prepare(64, k4x);
  EXPECT_EQ(path_switch.counter(), settling_length(k4x) - 64);
  PathSwitch::Plan plan = path_switch.prepare(64, k4xMin);
  EXPECT_TRUE(plan.restart_incoming);
  EXPECT_EQ(path_switch.counter(), settling_length(k4xMin) - 64);
  plan = path_switch.prepare(64, OversamplingConfig{3, 7, true, true});  // reads as 4x, order 8
  EXPECT_FALSE(plan.restart_incoming);
  plan = path_switch.prepare(64, k16x);
  EXPECT_FALSE(plan.incoming_runs);
  EXPECT_EQ(path_switch.phase(), Phase::Steady);
  EXPECT_EQ(path_switch.heard(), 0u);

  // During the crossfade a request waits for its end, then the other path settles on it.
  path_switch.prepare(64, k4x);
  while (path_switch.phase() != Phase::CrossFading) path_switch.prepare(64, k4x);
  while (path_switch.phase() == Phase::CrossFading) {
    plan = path_switch.prepare(64, k1x);
    EXPECT_FALSE(plan.restart_incoming);
  }
  EXPECT_EQ(path_switch.heard(), 1u);
  EXPECT_EQ(path_switch.config(1), k4x);
  plan = path_switch.prepare(64, k1x);
  EXPECT_TRUE(plan.restart_incoming);
  EXPECT_EQ(plan.incoming(), 0u);
  EXPECT_EQ(path_switch.config(0), k1x);
}

// Until a stretch has been heard a request applies to the path heard at once; an empty stretch
// is not heard.
TEST(PathSwitch, TheFirstStretchTakesItsSettingsAtOnce) {
  PathSwitch path_switch(k16x, 64, 48000.0);
  PathSwitch::Plan plan = path_switch.prepare(0, k4x);
  EXPECT_TRUE(plan.restart_heard);
  plan = path_switch.prepare(64, k1x);
  EXPECT_TRUE(plan.restart_heard);
  EXPECT_FALSE(plan.incoming_runs);
  EXPECT_EQ(path_switch.config(0), k1x);
  plan = path_switch.prepare(64, k4x);
  EXPECT_FALSE(plan.restart_heard);
  EXPECT_TRUE(plan.restart_incoming);
}

// A bank started over (after running other settings) and fed the live input follows a bank that
// ran all along, output and residual within 1e-6 of full scale, once it has run for its
// settling length; the latency-aligned delays of its path are filled by then as well.
TEST(SettlingLength, ARestartedBankFollowsOneThatRanAllAlong) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kBlocks = 24;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.3, 1.3);
  std::vector<double> signal(kBlock * kBlocks);
  for (double& v : signal) v = dist(rng);
  Settings<double> s(kBlock);
  LatencyAlignedBypass<double> bypass;

  std::vector<OversamplingConfig> configs;
  for (uint32_t factor : {1u, 2u, 4u, 8u, 16u, 32u, 64u}) {
    configs.push_back({factor, 8, true, false});
    configs.push_back({factor, 8, false, false});
    for (uint32_t order : {6u, 8u, 10u, 12u}) configs.push_back({factor, order, true, true});
  }
  for (const OversamplingConfig& c : configs) {
    SCOPED_TRACE(testing::Message() << c.factor << "x order " << c.filter_order << " minimum "
                                    << c.minimum_phase << " adaa " << c.adaa);
    const uint64_t settling = settling_length(c);
    EXPECT_GE(settling, bypass.delay_for(c));
    StageBank<double> all_along(kBlock, c.factor, c.filter_order, c.adaa, c.minimum_phase);
    StageBank<double> restarted(kBlock, 64, 12, !c.adaa, !c.minimum_phase);
    all_along.with_residual();
    restarted.with_residual();
    const ShapingInput<double> shaping = s.input(c.adaa ? ShapingMode::Adaa : ShapingMode::Plain);
    const std::size_t start = 8 * kBlock;
    double worst = 0.0;
    for (std::size_t pos = 0; pos < signal.size(); pos += kBlock) {
      if (pos == start) restarted.restart(c);
      const std::span<const double> in = std::span<const double>(signal).subspan(pos, kBlock);
      std::vector<double> a(kBlock), b(kBlock), ra(kBlock), rb(kBlock);
      const bool residual = all_along.residual_available();
      ASSERT_TRUE(all_along
                      .process(0, in, std::span<double>(a), shaping,
                               residual ? std::optional(std::span<double>(ra)) : std::nullopt)
                      .ok());
      ASSERT_TRUE(restarted
                      .process(0, in, std::span<double>(b), shaping,
                               residual ? std::optional(std::span<double>(rb)) : std::nullopt)
                      .ok());
      for (std::size_t j = 0; j < kBlock; ++j) {
        if (pos + j < start + settling) continue;
        worst = std::max({worst, std::abs(a[j] - b[j]), std::abs(ra[j] - rb[j])});
      }
    }
    EXPECT_LE(worst, 1e-6);
  }
}

TEST(PathSwitch, PreparingAllocatesNothing) {
  PathSwitch path_switch(k16x, 256, 48000.0);
  test_support::AllocationScope scope;
  for (int block = 0; block < 40; ++block) {
    path_switch.prepare(256, block < 20 ? k4xMin : k1x);
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
