// Builds the per-segment accumulators that the processor would hand to the telemetry block.
#pragma once

#include <cmath>

#include "telemetry/block_meters.h"

namespace brimlet_core_device::telemetry::test {

inline float from_db(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A segment of n frames whose every meter saw `peak` (stereo unless `mono`).
inline void fill_segment(BlockMeters& m, std::uint64_t n, float peak, bool mono = false) {
  m.begin_block(n);
  const std::size_t channels = mono ? 1 : 2;
  for (std::size_t c = 0; c < channels; ++c) {
    for (auto* meters : {&m.input_meters, &m.clip_output_meters, &m.output_meters}) {
      (*meters)[c] = ChannelMeter{double(peak) * peak * double(n), n, peak};
    }
    m.true_peak[c] = peak;
  }
  m.input_sum_sq = m.output_sum_sq = double(peak) * peak * double(n * channels);
  m.sample_count = n * channels;
  m.peak_input = m.peak_output = peak;
}

}  // namespace brimlet_core_device::telemetry::test
