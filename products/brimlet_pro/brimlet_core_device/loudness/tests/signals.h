// Test signals for the loudness tests, generated in place.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace brimlet_core_device::loudness::test {

// Appends `seconds` of a sine with the given peak to `out`, continuing its phase.
struct SineWriter {
  double sample_rate;
  double frequency;
  double phase = 0.0;

  void append(std::vector<double>& out, double seconds, double peak) {
    const auto n = static_cast<std::size_t>(std::llround(seconds * sample_rate));
    const double step = 2.0 * std::numbers::pi * frequency / sample_rate;
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(peak * std::sin(phase));
      phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
    }
  }
};

inline double db_to_peak(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace brimlet_core_device::loudness::test
