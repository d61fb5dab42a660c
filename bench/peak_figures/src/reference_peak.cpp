#include "src/reference_peak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "quorvane_oversampling/design.h"

namespace peak_figures {
namespace {

constexpr int kPoints = 32;     // interpolated points per sample step
constexpr int kCrossings = 64;  // sinc zero crossings on each side
constexpr double kBeta = 12.0;  // Kaiser window

// taps[p][j]: the weight of sample n + j - kCrossings + 1 for the point n + p / kPoints.
std::vector<std::array<double, 2 * kCrossings>> interpolation_taps() {
  using quorvane_oversampling::bessel_i0;
  const double i0_beta = bessel_i0(kBeta);
  std::vector<std::array<double, 2 * kCrossings>> taps(kPoints);
  for (int p = 1; p < kPoints; ++p) {
    for (int j = 0; j < 2 * kCrossings; ++j) {
      const double tau = static_cast<double>(p) / kPoints - (j - kCrossings + 1);
      const double x = std::numbers::pi * tau;
      const double sinc = std::sin(x) / x;
      const double r = tau / kCrossings;
      const double window = r * r < 1.0 ? bessel_i0(kBeta * std::sqrt(1.0 - r * r)) / i0_beta : 0.0;
      taps[p][j] = sinc * window;
    }
  }
  return taps;
}

}  // namespace

double reference_true_peak(const clap_render::AudioData& audio) {
  static const auto taps = interpolation_taps();
  double peak = 0.0;
  for (const auto& channel : audio.channels) {
    for (float x : channel) peak = std::max(peak, static_cast<double>(std::fabs(x)));
  }
  // Peaks between samples rise at most a few dB above their neighbours: only steps with a
  // sample within 6 dB of the sample peak are interpolated.
  const double near = peak * std::pow(10.0, -6.0 / 20.0);
  std::vector<double> padded;
  for (const auto& channel : audio.channels) {
    // kCrossings zeros on each side, so that every step reads a whole window.
    padded.assign(channel.size() + 2 * kCrossings, 0.0);
    std::copy(channel.begin(), channel.end(), padded.begin() + kCrossings);
    for (std::size_t i = 0; i + 1 < channel.size(); ++i) {
      if (std::max(std::fabs(channel[i]), std::fabs(channel[i + 1])) < near) continue;
      const double* window = padded.data() + i + 1;  // sample i - kCrossings + 1 on
      for (int p = 1; p < kPoints; ++p) {
        double sum = 0.0;
        for (int j = 0; j < 2 * kCrossings; ++j) sum += taps[p][j] * window[j];
        peak = std::max(peak, std::fabs(sum));
      }
    }
  }
  return peak;
}

}  // namespace peak_figures
