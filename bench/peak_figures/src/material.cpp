#include "src/material.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "clap_render/signal_generator.h"

namespace peak_figures {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Nothing of the mix lies above 16 kHz, as on a master made from band-limited sources.
constexpr double kTop = 16000.0;

// A sawtooth of `hz` from its harmonics below 16 kHz, so that it does not alias itself; the
// harmonics' sines by the recurrence sin(k a) = 2 cos(a) sin((k - 1) a) - sin((k - 2) a).
double sawtooth(double hz, double t) {
  const double a = std::fmod(kTwoPi * hz * t, kTwoPi);
  const double twice_cos = 2.0 * std::cos(a);
  double before = 0.0;
  double current = std::sin(a);
  double sum = 0.0;
  for (int k = 1; k * hz < kTop; ++k) {
    sum += current / k;
    const double next = twice_cos * current - before;
    before = current;
    current = next;
  }
  return sum * 2.0 / std::numbers::pi;
}

// The hi-hats' noise: white noise through a windowed-sinc band-pass from 6 to 16 kHz (127
// taps). The engine's sequence is fixed by the language standard, so every machine makes the
// same noise.
std::vector<double> hi_hat_noise(std::size_t frames) {
  constexpr int kHalf = 63;
  const auto low_pass = [](double hz, int n) {
    const double f = hz / kRate;
    return n == 0 ? 2.0 * f : std::sin(kTwoPi * f * n) / (std::numbers::pi * n);
  };
  std::vector<double> taps;
  for (int n = -kHalf; n <= kHalf; ++n) {
    const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * n / (kHalf + 1));
    taps.push_back((low_pass(kTop, n) - low_pass(6000.0, n)) * window);
  }
  std::mt19937 engine(2024);
  std::vector<double> white(frames + taps.size());
  for (double& w : white) w = static_cast<double>(engine()) / 2147483648.0 - 1.0;
  std::vector<double> band(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t k = 0; k < taps.size(); ++k) band[i] += taps[k] * white[i + k];
  }
  return band;
}

void normalise(clap_render::AudioData& audio, double peak) {
  float largest = 0.0f;
  for (const auto& channel : audio.channels) {
    for (float x : channel) largest = std::max(largest, std::fabs(x));
  }
  const double gain = peak / largest;
  for (auto& channel : audio.channels) {
    for (float& x : channel) x = static_cast<float>(x * gain);
  }
}

}  // namespace

clap_render::AudioData dense_mix() {
  constexpr double kSeconds = 10.0;
  clap_render::TestSignalShape shape;
  shape.sample_rate = kRate;
  shape.seconds = kSeconds;
  shape.channels = 2;
  clap_render::AudioData mix = clap_render::generate_test_signal(shape);
  // An A minor chord, a minor third higher every two seconds, and a hi-hat every sixteenth at
  // 120 beats per minute that decays over 25 ms.
  constexpr double kChord[] = {220.0, 261.63, 329.63, 440.0};
  const std::vector<double> hats = hi_hat_noise(mix.frame_count());
  for (size_t i = 0; i < mix.frame_count(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double shift = std::pow(2.0, std::floor(t / 2.0) * 3.0 / 12.0 - 0.5);
    double chord = 0.0;
    for (double hz : kChord) chord += sawtooth(hz * shift, t);
    const double hat = hats[i] * std::exp(-std::fmod(t, 0.125) / 0.025);
    for (size_t c = 0; c < mix.channels.size(); ++c) {
      const double pan = c == 0 ? 0.8 : 1.2;
      mix.channels[c][i] += static_cast<float>(0.08 * chord * pan + 0.4 * hat * (2.0 - pan));
    }
  }
  normalise(mix, 1.0);
  return mix;
}

clap_render::AudioData tone(double hz, double level_db, double seconds, double rate) {
  clap_render::AudioData audio;
  audio.sample_rate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  audio.channels.assign(2, std::vector<float>(frames));
  const double amplitude = std::pow(10.0, level_db / 20.0);
  for (size_t i = 0; i < frames; ++i) {
    const float x =
        static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / rate));
    audio.channels[0][i] = audio.channels[1][i] = x;
  }
  return audio;
}

}  // namespace peak_figures
