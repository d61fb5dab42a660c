#include "clap_render/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace clap_render {
namespace {

using brimlet_core_device::loudness::LoudnessReading;

AudioData sine(double frequency, double phase, float amplitude, uint32_t channels,
               double seconds = 3.0, double rate = 48000.0) {
  AudioData audio;
  audio.sample_rate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  audio.channels.assign(channels, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    const double x = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase);
    for (auto& channel : audio.channels) channel[i] = static_cast<float>(x);
  }
  return audio;
}

double db(float linear) { return 20.0 * std::log10(linear); }

TEST(MeasureLevels, ReadsPeakTruePeakAndLoudnessOfKnownSignals) {
  // A quarter-rate sine sampled 45 degrees off its crests: every sample sits at -3.01 dB, the
  // waveform between them reaches full scale.
  const LevelMeasurement between = measure_levels(sine(12000.0, std::numbers::pi / 4, 1.0f, 1));
  EXPECT_NEAR(db(between.sample_peak), -3.01, 0.01);
  EXPECT_NEAR(db(between.true_peak), 0.0, 0.2);

  // BS.1770: a 997 Hz sine at -20 dBFS in both channels of a stereo file reads -20 LUFS, in one
  // channel 3 dB less.
  const LevelMeasurement stereo = measure_levels(sine(997.0, 0.0, 0.1f, 2));
  ASSERT_TRUE(stereo.integrated.has_value());
  ASSERT_EQ(stereo.integrated->state, brimlet_core_device::loudness::LoudnessState::kLufs);
  EXPECT_NEAR(stereo.integrated->value, -20.0, 0.1);
  EXPECT_NEAR(measure_levels(sine(997.0, 0.0, 0.1f, 1)).integrated->value, -23.01, 0.1);

  EXPECT_FALSE(measure_levels(sine(997.0, 0.0, 0.1f, 3, 0.5)).integrated.has_value());
}

TEST(MeasureLevels, SeesAnInterSamplePeakInTheLastSamples) {
  AudioData audio = sine(997.0, 0.0, 0.01f, 1, 1.0);
  auto& x = audio.channels[0];
  x[x.size() - 2] = 0.9f;
  x[x.size() - 1] = 0.9f;
  EXPECT_GT(measure_levels(audio).true_peak, 0.95f);
}

// A file holding a NaN or an infinity has no level in decibels: the report counts them and
// reads an overload, never the level of the samples around them.
TEST(MeasureLevels, ReadsNonFiniteSamplesAsAnOverload) {
  for (const float bad : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
    AudioData audio = sine(997.0, 0.0, 0.5f, 2, 1.0);
    audio.channels[0][4800] = bad;
    audio.channels[1][9600] = bad;
    const std::string text = format_measurement(measure_levels(audio));
    EXPECT_EQ(text.rfind("peak overload (2 non-finite samples), true peak overload, integrated ", 0),
              0u)
        << text;
  }
}

TEST(FormatMeasurement, WritesSignedDecibelsAndNamesReadingsWithoutAValue) {
  struct Case {
    LevelMeasurement m;
    const char* text;
  } cases[] = {
      {{1.0f, 1.06f, LoudnessReading::lufs(-9.876f)},
       "peak +0.00 dBFS, true peak +0.51 dBTP, integrated -9.88 LUFS"},
      {{0.5f, 0.5f, LoudnessReading::no_gated_audio()},
       "peak -6.02 dBFS, true peak -6.02 dBTP, integrated below the gate"},
      {{0.0f, 0.0f, LoudnessReading::silent()},
       "peak -inf dBFS, true peak -inf dBTP, integrated silent"},
      {{0.0f, 0.0f, LoudnessReading::unmeasured()},
       "peak -inf dBFS, true peak -inf dBTP, integrated too short"},
      {{0.25f, 0.25f, std::nullopt},
       "peak -12.04 dBFS, true peak -12.04 dBTP, integrated not measured"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_measurement(c.m), c.text);
}

}  // namespace
}  // namespace clap_render
