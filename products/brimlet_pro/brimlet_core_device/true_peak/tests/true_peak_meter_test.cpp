#include "true_peak/true_peak_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "test_support/alloc_counter.h"

namespace brimlet_core_device::true_peak {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Blocks whose interpolated peak lies below their largest sample: an impulse after silence,
// which the filter reads at its largest tap, 0.972, and a steady full-scale alternation at half
// the sample rate, which it reads at 0.913. The peak between samples is never below the
// samples themselves: both read 1.0.
TEST(TruePeakMeter, ABlockWhoseInterpolationReadsBelowItsSamplesReadsTheSamplePeak) {
  struct Case {
    const char* name;
    float lead_in;  // alternates in sign, taken before the block so that its onset is not read
    float block;
  };
  for (const Case& c : {Case{"impulse", 0.0f, 0.0f}, Case{"alternation", 1.0f, 1.0f}}) {
    TruePeakMeter meter(48000.0);
    for (int n = 0; n < 200; ++n) meter.push(n % 2 ? -c.lead_in : c.lead_in);
    (void)meter.take();
    for (int n = 0; n < 200; ++n) meter.push(n == 100 ? 1.0f : (n % 2 ? -c.block : c.block));
    EXPECT_EQ(meter.take(), 1.0f) << c.name;
  }
}

TEST(TruePeakMeter, QuarterRateSineAt45DegreesReadsAboutThreeDecibelsAboveItsSamples) {
  TruePeakMeter meter(48000.0);
  float sample_peak = 0.0f;
  for (int n = 0; n < 4800; ++n) {
    const float x = static_cast<float>(std::sin(std::numbers::pi / 2.0 * n + std::numbers::pi / 4.0));
    sample_peak = std::max(sample_peak, std::fabs(x));
    meter.push(x);
  }
  const double over_db = 20.0 * std::log10(meter.take() / sample_peak);
  EXPECT_NEAR(over_db, 3.01, 0.1);
}

TEST(TruePeakMeter, Above96kHzReadsTheSamplePeak) {
  TruePeakMeter meter(192000.0);
  EXPECT_TRUE(meter.sample_peak_only());
  const auto signal = noise(1000, 7);
  float expected = 0.0f;
  for (float x : signal) {
    meter.push(x);
    expected = std::max(expected, std::fabs(x));
  }
  EXPECT_EQ(meter.take(), expected);
  EXPECT_FALSE(TruePeakMeter(96000.0).sample_peak_only());
}

TEST(TruePeakMeter, TakeResetsTheMaximumButKeepsTheInterpolationHistory) {
  // Taking after every few samples must find the same overall peak as one take at the end:
  // the history carries across takes and partial chunks.
  const auto signal = noise(1000, 3);
  TruePeakMeter whole(48000.0);
  for (float x : signal) whole.push(x);
  const float expected = whole.take();
  EXPECT_EQ(whole.take(), 0.0f);

  for (std::size_t stretch : {1u, 10u, 63u, 64u, 65u, 300u}) {
    TruePeakMeter split(48000.0);
    float seen = 0.0f;
    for (std::size_t i = 0; i < signal.size(); ++i) {
      split.push(signal[i]);
      if ((i + 1) % stretch == 0) seen = std::max(seen, split.take());
    }
    seen = std::max(seen, split.take());
    EXPECT_EQ(seen, expected) << "stretch " << stretch;
  }
}

// A NaN or an infinity never makes the reading NaN, nor reads as silence or as the level around
// it: the stretch that carried it reads the largest float (an overload). The next stretch reads
// its own level again while the interpolation history still holds the bad sample.
TEST(TruePeakMeter, NonFiniteSamplesReadAsAnOverloadForTheirStretchOnly) {
  constexpr float kTop = std::numeric_limits<float>::max();
  for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    TruePeakMeter meter(48000.0);
    meter.push(0.5f);
    for (int i = 0; i < 30; ++i) meter.push(0.25f);
    meter.push(bad);
    EXPECT_EQ(meter.take(), kTop) << bad;
    for (int i = 0; i < 5; ++i) meter.push(0.25f);
    const float next = meter.take();
    EXPECT_TRUE(next >= 0.25f && next < 0.5f) << bad << " " << next;

    TruePeakMeter plain(192000.0);
    plain.push(bad);
    plain.push(0.5f);
    EXPECT_EQ(plain.take(), kTop) << bad;
    plain.push(0.5f);
    EXPECT_EQ(plain.take(), 0.5f) << bad;
  }
}

// Runs of samples read as sample by sample, and every instruction set reads the same peaks:
// each interpolated output sums its taps in one order, without fused multiply-adds.
TEST(TruePeakMeter, RunsAndEveryInstructionSetReadTheSamePeaks) {
  auto signal = noise(1000, 11);
  signal[400] = std::nanf("");
  signal[401] = std::numeric_limits<float>::infinity();
  for (double rate : {48000.0, 192000.0}) {
    constexpr std::size_t kStretches[] = {1, 63, 64, 200, 500};
    std::vector<float> expected;
    TruePeakMeter one_by_one(rate, quorvane_simd::InstructionSet::Sse2);
    std::size_t at = 0;
    for (std::size_t stretch : kStretches) {
      for (std::size_t i = 0; i < stretch; ++i) one_by_one.push(signal[at + i]);
      at += stretch;
      expected.push_back(one_by_one.take());
    }
    for (quorvane_simd::InstructionSet set : quorvane_simd::supported_instruction_sets()) {
      TruePeakMeter runs(rate, set);
      at = 0;
      for (std::size_t k = 0; k < std::size(kStretches); ++k) {
        runs.push_all(std::span<const float>(signal).subspan(at, kStretches[k]));
        at += kStretches[k];
        EXPECT_EQ(runs.take(), expected[k])
            << rate << " " << quorvane_simd::instruction_set_name(set) << " " << k;
      }
    }
  }
}

TEST(TruePeakMeter, PushAndTakeDoNotAllocate) {
  TruePeakMeter meter(44100.0);
  const auto signal = noise(512, 9);
  test_support::AllocationScope scope;
  for (float x : signal) meter.push(x);
  (void)meter.take();
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::true_peak
