#include "loudness/loudness_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "signals.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::loudness {
namespace {

using test::SineWriter;

// Feeds the same signal to every channel in host-sized blocks.
void feed(LoudnessMeter& meter, const std::vector<double>& signal, std::size_t channels,
          bool integrate = true, std::size_t block = 512) {
  for (std::size_t pos = 0; pos < signal.size(); pos += block) {
    const std::size_t n = std::min(block, signal.size() - pos);
    const std::span<const double> s(signal.data() + pos, n);
    const std::array<std::span<const double>, 2> ch{s, s};
    meter.process(std::span(ch.data(), channels), n, integrate);
  }
}

void expect_lufs(const LoudnessReading& r, double lufs, double tolerance) {
  ASSERT_EQ(r.state, LoudnessState::kLufs);
  EXPECT_NEAR(r.value, lufs, tolerance);
}

TEST(LoudnessMeter, SinesReadTheirKnownLoudness) {
  struct Case {
    double frequency, peak;
    std::size_t channels;
    double lufs;
  };
  for (const Case& c : {Case{997.0, 1.0, 1, -3.01}, Case{1000.0, 0.1, 1, -23.0},
                        Case{1000.0, 0.1, 2, -20.0}}) {
    LoudnessMeter meter(48000.0);
    std::vector<double> signal;
    SineWriter{48000.0, c.frequency}.append(signal, 0.4, c.peak);
    feed(meter, signal, c.channels);
    SCOPED_TRACE(c.lufs);
    expect_lufs(meter.momentary(), c.lufs, 0.01);
    EXPECT_EQ(meter.short_term().state, LoudnessState::kUnmeasured);
  }
}

TEST(LoudnessMeter, MomentaryAndShortTermMatchLibebur128OnSteadySines) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (double frequency : {100.0, 997.0, 5000.0}) {
      for (std::size_t channels : {1u, 2u}) {
        std::vector<double> signal;
        SineWriter{rate, frequency}.append(signal, 3.5, 0.5);
        LoudnessMeter meter(rate);
        feed(meter, signal, channels, false);

        ebur128_state* ref = ebur128_init(static_cast<unsigned>(channels),
                                          static_cast<unsigned long>(rate), EBUR128_MODE_S);
        ASSERT_NE(ref, nullptr);
        std::vector<double> interleaved;
        for (double x : signal)
          for (std::size_t c = 0; c < channels; ++c) interleaved.push_back(x);
        ASSERT_EQ(ebur128_add_frames_double(ref, interleaved.data(), signal.size()), EBUR128_SUCCESS);
        double momentary = 0.0, short_term = 0.0;
        ASSERT_EQ(ebur128_loudness_momentary(ref, &momentary), EBUR128_SUCCESS);
        ASSERT_EQ(ebur128_loudness_shortterm(ref, &short_term), EBUR128_SUCCESS);
        ebur128_destroy(&ref);

        SCOPED_TRACE(testing::Message() << rate << " Hz, " << frequency << " Hz sine, "
                                        << channels << " channels");
        expect_lufs(meter.momentary(), momentary, 0.01);
        expect_lufs(meter.short_term(), short_term, 0.01);
      }
    }
  }
}

TEST(LoudnessMeter, WindowsStayUnmeasuredUntilFull) {
  LoudnessMeter meter(48000.0);
  std::vector<double> signal;
  SineWriter sine{48000.0, 1000.0};
  sine.append(signal, 0.39, 0.5);
  feed(meter, signal, 2);
  EXPECT_EQ(meter.momentary().state, LoudnessState::kUnmeasured);
  signal.clear();
  sine.append(signal, 0.01, 0.5);
  feed(meter, signal, 2);
  EXPECT_EQ(meter.momentary().state, LoudnessState::kLufs);
  EXPECT_EQ(meter.short_term().state, LoudnessState::kUnmeasured);
  signal.clear();
  sine.append(signal, 2.6, 0.5);
  feed(meter, signal, 2);
  EXPECT_EQ(meter.short_term().state, LoudnessState::kLufs);
}

TEST(LoudnessMeter, DigitalSilenceReadsSilentAndIntegratesNoGatedAudio) {
  LoudnessMeter meter(48000.0);
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kUnmeasured);
  feed(meter, std::vector<double>(48000 * 3, 0.0), 2);
  EXPECT_EQ(meter.momentary().state, LoudnessState::kSilent);
  EXPECT_EQ(meter.short_term().state, LoudnessState::kSilent);
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kNoGatedAudio);
}

TEST(LoudnessMeter, ProgrammeBelowTheAbsoluteGateHasNoGatedAudio) {
  LoudnessMeter meter(48000.0);
  std::vector<double> signal;
  SineWriter{48000.0, 1000.0}.append(signal, 1.0, test::db_to_peak(-75.0));
  feed(meter, signal, 2);
  expect_lufs(meter.momentary(), -75.0, 0.05);  // audible, just gated out
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kNoGatedAudio);
}

TEST(LoudnessMeter, NonFiniteSampleRestartsTheWindowsButKeepsTheIntegration) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    LoudnessMeter meter(48000.0);
    std::vector<double> signal;
    SineWriter sine{48000.0, 1000.0};
    sine.append(signal, 1.0, 0.1);
    feed(meter, signal, 2);
    const LoudnessReading integrated = meter.integrated_reading();
    ASSERT_EQ(integrated.state, LoudnessState::kLufs);

    feed(meter, {bad}, 2);
    EXPECT_EQ(meter.momentary().state, LoudnessState::kUnmeasured);
    EXPECT_EQ(meter.integrated_reading(), integrated);

    // The filters start clean again: the next 400 ms read the sine's true loudness.
    signal.clear();
    sine.append(signal, 0.4, 0.1);
    feed(meter, signal, 2);
    expect_lufs(meter.momentary(), -20.0, 0.05);
    expect_lufs(meter.integrated_reading(), -20.0, 0.01);
  }
}

TEST(LoudnessMeter, ChannelCountChangeStartsEverythingOver) {
  LoudnessMeter meter(48000.0);
  std::vector<double> signal;
  SineWriter{48000.0, 1000.0}.append(signal, 1.0, 0.1);
  feed(meter, signal, 2);
  ASSERT_EQ(meter.integrated_reading().state, LoudnessState::kLufs);
  feed(meter, {0.1}, 1);
  EXPECT_EQ(meter.momentary().state, LoudnessState::kUnmeasured);
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kUnmeasured);
}

TEST(LoudnessMeter, IntegrationRunsOnlyWhenAskedAndRestartsOnReset) {
  LoudnessMeter meter(48000.0);
  std::vector<double> loud;
  SineWriter{48000.0, 1000.0}.append(loud, 1.0, 0.1);
  feed(meter, loud, 2, false);
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kUnmeasured);
  feed(meter, loud, 2, true);
  expect_lufs(meter.integrated_reading(), -20.0, 0.01);
  meter.reset_integrated();
  EXPECT_EQ(meter.integrated_reading().state, LoudnessState::kUnmeasured);
  expect_lufs(meter.momentary(), -20.0, 0.01);  // the windows are not touched
}

TEST(LoudnessMeter, SubBlocksAreTenMillisecondsRoundedHalfUp) {
  struct Case {
    double rate;
    std::uint64_t length;
  };
  for (const Case& c : {Case{48000.0, 480}, Case{44100.0, 441}, Case{22050.0, 221},
                        Case{96000.0, 960}, Case{50.0, 1}}) {
    EXPECT_EQ(LoudnessMeter(c.rate).subblock_length(), c.length) << c.rate;
  }
}

TEST(LoudnessMeter, SinglePrecisionInputReadsLikeDoublePrecision) {
  std::vector<double> signal;
  SineWriter{44100.0, 440.0}.append(signal, 1.0, 0.3);
  const std::vector<float> narrow(signal.begin(), signal.end());
  LoudnessMeter wide_meter(44100.0), narrow_meter(44100.0);
  feed(wide_meter, signal, 1);
  const std::array<std::span<const float>, 1> ch{std::span<const float>(narrow)};
  narrow_meter.process(ch, narrow.size(), true);
  EXPECT_NEAR(narrow_meter.momentary().value, wide_meter.momentary().value, 1e-4);
  EXPECT_NEAR(narrow_meter.integrated_reading().value, wide_meter.integrated_reading().value, 1e-4);
}

TEST(LoudnessMeter, ProcessingAndReadingDoNotAllocate) {
  LoudnessMeter meter(48000.0);
  std::vector<double> signal;
  SineWriter{48000.0, 1000.0}.append(signal, 0.5, 0.1);
  test_support::AllocationScope scope;
  feed(meter, signal, 2);
  (void)meter.momentary();
  (void)meter.short_term();
  meter.reset_integrated();
  meter.clear_windows();
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::loudness
