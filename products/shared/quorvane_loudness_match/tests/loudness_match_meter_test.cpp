#include "quorvane_loudness_match/loudness_match_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "test_support/alloc_counter.h"

namespace quorvane_loudness_match {
namespace {

constexpr std::size_t kBlock = 512;

// Runs `seconds` of a stereo 1 kHz sine whose processed copy is `gain` times the reference.
void run(LoudnessMatchMeter& meter, double rate, double seconds, double reference_peak,
         double gain, std::size_t channels = 2) {
  const auto total = static_cast<std::size_t>(seconds * rate);
  for (std::size_t pos = 0; pos < total; pos += kBlock) {
    const std::size_t n = std::min(kBlock, total - pos);
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t j = 0; j < n; ++j) {
        const double x =
            reference_peak * std::sin(2.0 * std::numbers::pi * 1000.0 * double(pos + j) / rate);
        meter.push(c, j, gain * x, x);
      }
    }
    meter.finish_segment(n);
  }
}

TEST(LoudnessMatchMeter, ReadsHowMuchHotterTheProcessedSignalIsAfterTwoSeconds) {
  struct Case {
    double rate, gain, db;
    std::size_t channels;
  };
  const double hotter = std::sqrt(2.0);  // 3 dB
  for (const Case& c : {Case{48000.0, hotter, 3.0103, 2}, Case{44100.0, hotter, 3.0103, 1},
                        Case{96000.0, 1.0 / hotter, -3.0103, 2},
                        Case{48000.0, 100.0, 24.0, 2},   // +40 dB, limited
                        Case{48000.0, 0.01, -24.0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, gain " << c.gain);
    LoudnessMatchMeter meter(kBlock, c.rate);
    run(meter, c.rate, 1.9, 0.25, c.gain, c.channels);
    EXPECT_FALSE(meter.loudness_match_db());  // fewer than 20 segments kept
    run(meter, c.rate, 0.2, 0.25, c.gain, c.channels);
    ASSERT_TRUE(meter.loudness_match_db());
    EXPECT_NEAR(*meter.loudness_match_db(), c.db, 0.05);
  }
}

TEST(LoudnessMatchMeter, SilentReferenceSegmentsAreDroppedAndTheReadingKept) {
  LoudnessMatchMeter meter(kBlock, 48000.0);
  run(meter, 48000.0, 2.1, 0.25, std::sqrt(2.0));
  run(meter, 48000.0, 3.0, 0.0, 1.0);             // silence
  run(meter, 48000.0, 3.0, 0.0005, 4.0);          // about -69 dB: under the gate
  ASSERT_TRUE(meter.loudness_match_db());
  EXPECT_NEAR(*meter.loudness_match_db(), 3.01, 0.05);
}

TEST(LoudnessMatchMeter, NonFiniteSamplesDoNotPoisonTheReading) {
  LoudnessMatchMeter meter(kBlock, 48000.0);
  run(meter, 48000.0, 1.0, 0.25, std::sqrt(2.0));
  meter.push(0, 0, std::numeric_limits<double>::quiet_NaN(), 0.1);
  meter.push(1, 0, 0.1, std::numeric_limits<double>::infinity());
  meter.finish_segment(1);
  run(meter, 48000.0, 2.5, 0.25, std::sqrt(2.0));
  ASSERT_TRUE(meter.loudness_match_db());
  EXPECT_NEAR(*meter.loudness_match_db(), 3.01, 0.05);
}

// A stretch pushed as one run meters exactly as pushed sample by sample, in either width, with
// non-finite samples left out the same way.
template <class S>
void expect_runs_meter_as_samples() {
  LoudnessMatchMeter by_sample(kBlock, 48000.0), by_run(kBlock, 48000.0);
  std::vector<S> processed(kBlock), reference(kBlock);
  for (std::size_t pos = 0; pos < 48000 * 3; pos += kBlock) {
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t j = 0; j < kBlock; ++j) {
        const double t = static_cast<double>(pos + j) / 48000.0;
        reference[j] = static_cast<S>(0.3 * std::sin(2.0 * std::numbers::pi * (440.0 + c) * t));
        processed[j] = static_cast<S>(1.7 * reference[j]);
      }
      if (pos == kBlock * 7) processed[5] = std::numeric_limits<S>::quiet_NaN();
      for (std::size_t j = 0; j < kBlock; ++j) {
        by_sample.push(c, j, static_cast<double>(processed[j]), static_cast<double>(reference[j]));
      }
      by_run.push_all(c, std::span<const S>(processed), std::span<const S>(reference));
    }
    by_sample.finish_segment(kBlock);
    by_run.finish_segment(kBlock);
  }
  ASSERT_TRUE(by_sample.loudness_match_db());
  EXPECT_EQ(by_run.loudness_match_db(), by_sample.loudness_match_db());
}

TEST(LoudnessMatchMeter, RunsMeterAsSampleBySample) {
  expect_runs_meter_as_samples<float>();
  expect_runs_meter_as_samples<double>();
}

TEST(LoudnessMatchMeter, IgnoresOutOfRangeChannelsAndIndicesWithoutAllocating) {
  LoudnessMatchMeter meter(kBlock, 48000.0);
  EXPECT_EQ(meter.segment_length(), 4800u);
  test_support::AllocationScope scope;
  meter.push(2, 0, 1.0, 1.0);
  meter.push(0, kBlock, 1.0, 1.0);
  meter.finish_segment(kBlock * 2);
  run(meter, 48000.0, 2.1, 0.25, 1.0);
  EXPECT_EQ(scope.count(), 0u);
  ASSERT_TRUE(meter.loudness_match_db());
  EXPECT_NEAR(*meter.loudness_match_db(), 0.0, 0.01);
}

}  // namespace
}  // namespace quorvane_loudness_match
