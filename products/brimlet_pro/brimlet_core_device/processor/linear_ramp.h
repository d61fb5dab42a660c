// The linear ramp that smooths every control of the processor: parameters, strict-ceiling
// crossfades and monitor weights. Always 64-bit, whatever the chain's sample type; fills 32-bit
// or 64-bit buffers. Audio thread; no allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "parameters/conversions.h"

namespace brimlet_core_device::processor {

struct LinearRamp {
  // Value of the last rendered sample.
  double current = 0.0;
  double target = 0.0;
  // Increment per sample while ramping, 0 at rest.
  double step = 0.0;
  // Samples left; 0 means at rest with current == target.
  uint64_t remaining = 0;

  void snap(double value) {
    current = value;
    target = value;
    step = 0.0;
    remaining = 0;
  }

  // A target that moves again mid-ramp restarts a full-length ramp from wherever `current` is:
  // the comparison is against the previous target. A NaN difference counts as a change.
  void set_target(double value, uint64_t ramp_length) {
    if (std::abs(value - target) < 0x1p-52) return;
    target = value;
    if (ramp_length >= 2) {
      step = (value - current) / static_cast<double>(ramp_length);
      remaining = ramp_length;
    } else {
      current = value;
      step = 0.0;
      remaining = 0;
    }
  }

  bool moving() const { return remaining > 0; }

  // Advances one sample. The first sample of a ramp has already moved one step; the last one
  // lands on the target exactly rather than on an accumulated sum.
  double next() {
    if (remaining > 0) {
      current += step;
      if (--remaining == 0) {
        current = target;
        step = 0.0;
      }
    }
    return current;
  }

  // Per sample while ramping, then one mapped value (computed once) for the rest.
  template <class S, class Map>
  void fill(std::span<S> out, Map map) {
    size_t i = 0;
    for (; i < out.size() && remaining > 0; ++i) out[i] = static_cast<S>(map(next()));
    if (i < out.size()) std::fill(out.begin() + i, out.end(), static_cast<S>(map(current)));
  }

  // The linear gain of Input and Output Gain.
  template <class S>
  void fill_gain(std::span<S> out) {
    fill(out, [](double x) { return parameters::normalized_to_gain(x); });
  }
  // clamp(x, 0, 1): dry/wet and bypass amounts.
  template <class S>
  void fill_unit(std::span<S> out) {
    fill(out, [](double x) { return parameters::clamp01(x); });
  }
  template <class S>
  void fill_raw(std::span<S> out) {
    fill(out, [](double x) { return x; });
  }
};

}  // namespace brimlet_core_device::processor
