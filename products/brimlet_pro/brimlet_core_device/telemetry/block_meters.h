// Per-segment accumulators of every meter, filled by the processor's stage chain on the
// audio thread and read by `AtomicTelemetry::publish_block`. Audio thread only.
#pragma once

#include <array>
#include <cstdint>

#include "telemetry/clip_trace.h"

namespace brimlet_core_device::telemetry {

struct ChannelMeter {
  double sum_sq = 0.0;
  std::uint64_t count = 0;
  float peak = 0.0f;  // linear absolute value
};

struct BlockMeters {
  BlockMeters(std::size_t max_block, double sample_rate);

  // Before each segment of n frames: every accumulator back to zero, the curve values stay.
  void begin_block(std::uint64_t n);

  ClipTrace trace;
  double sample_rate;
  std::uint64_t block_len = 1;
  double input_sum_sq = 0.0;   // raw input, both channels
  double output_sum_sq = 0.0;  // metered output, both channels
  std::array<float, 2> true_peak{};  // output, linear
  std::uint64_t sample_count = 0;    // samples summed into the two sums above
  std::array<ChannelMeter, 2> input_meters{};
  std::array<ChannelMeter, 2> clip_output_meters{};
  std::array<ChannelMeter, 2> output_meters{};
  std::array<float, 2> gain_reduction_db{};
  float peak_input = 0.0f;
  float peak_output = 0.0f;
  float curve = 0.5f;
  float ceiling_db = 0.0f;
  float clean_below_db = 0.0f;
  std::array<std::uint8_t, 2> clip_activity{};  // 0 none, 1 soft clip, 2 ceiling
  std::uint8_t processing_state = 1;            // 1 active, 2 bypassed
};

}  // namespace brimlet_core_device::telemetry
