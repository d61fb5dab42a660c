#include "clap_render/signal_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace clap_render {

namespace {

// A small linear congruential generator: the noise must not depend on the standard
// library's distributions, which differ between implementations.
class Noise {
 public:
  float next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<int32_t>(state_ >> 32)) / 2147483648.0f;
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

}  // namespace

AudioData generate_test_signal(const TestSignalShape& shape) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  constexpr double kBeatSeconds = 0.5;  // 120 beats per minute
  const double rate = shape.sample_rate;
  const auto frames = static_cast<size_t>(std::max(0.0, shape.seconds) * rate);
  const uint32_t channels = std::max<uint32_t>(1, shape.channels);

  AudioData audio;
  audio.sample_rate = rate;
  audio.channels.assign(channels, std::vector<float>(frames));
  Noise noise;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double beat_time = std::fmod(t, kBeatSeconds);
    // The kick's pitch falls from 150 Hz to 50 Hz; its phase is the integral of that sweep.
    const double sweep = 100.0 * 0.03 * (1.0 - std::exp(-beat_time / 0.03));
    const double kick = std::exp(-beat_time / 0.12) * std::sin(kTwoPi * (50.0 * beat_time + sweep));
    const double snap = std::exp(-beat_time / 0.01) * noise.next();
    const double bass = 0.35 * std::sin(kTwoPi * 55.0 * t) + 0.1 * std::sin(kTwoPi * 110.0 * t);
    const double lead = 0.12 * std::sin(kTwoPi * 440.0 * t + 0.3 * std::sin(kTwoPi * 5.0 * t));
    for (uint32_t c = 0; c < channels; ++c) {
      const double side = c % 2 == 0 ? 1.0 : -1.0;
      const double mix = 0.9 * kick + 0.3 * snap + bass + lead * (1.0 + 0.3 * side);
      audio.channels[c][i] = static_cast<float>(mix);
    }
  }
  float largest = 0.0f;
  for (const auto& channel : audio.channels) {
    for (float x : channel) largest = std::max(largest, std::fabs(x));
  }
  if (largest > 0.0f) {
    const float gain = shape.peak / largest;
    for (auto& channel : audio.channels) {
      for (float& x : channel) x *= gain;
    }
  }
  return audio;
}

}  // namespace clap_render
