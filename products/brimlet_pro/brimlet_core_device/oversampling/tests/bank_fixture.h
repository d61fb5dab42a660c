// Shared helpers of the stage-bank tests: settings slices and test signals.
#pragma once

#include <cmath>
#include <vector>

#include "oversampling/stage_bank.h"

namespace brimlet_core_device::oversampling::testing_support {

// Knee from 0.6 over 0.8 with power 2, meeting the ceiling 1.0 with zero slope.
template <class T>
struct Settings {
  explicit Settings(std::size_t n, double inflate = 0.0)
      : clip(n, ClipCurveSettings<T>{T(0.6), T(1.0), T(0.8), T(2.0), false}),
        inflator(n, clip_curve::inflator_settings<T>(inflate)) {}
  ShapingInput<T> input(ShapingMode mode) const { return {clip, inflator, mode}; }
  std::vector<ClipCurveSettings<T>> clip;
  std::vector<InflatorSettings<T>> inflator;
};

template <class T>
std::vector<T> sine(std::size_t n, double amplitude, double cycles_per_sample,
                    std::size_t offset = 0) {
  std::vector<T> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<T>(amplitude *
                          std::sin(2 * M_PI * cycles_per_sample * static_cast<double>(i + offset)));
  }
  return v;
}

}  // namespace brimlet_core_device::oversampling::testing_support
