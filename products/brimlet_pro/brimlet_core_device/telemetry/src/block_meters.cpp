/*
 * Clears the meter accumulators before a segment is measured and starts the clip trace on the same
 * length.
 */
#include "telemetry/block_meters.h"

#include <algorithm>

namespace brimlet_core_device::telemetry {

BlockMeters::BlockMeters(std::size_t max_block, double sample_rate)
    : trace(max_block, sample_rate), sample_rate(sample_rate) {}

void BlockMeters::begin_block(std::uint64_t n) {
  // A length of 0 counts as 1, so the trace gets a non-empty segment.
  block_len = std::max<std::uint64_t>(n, 1);
  input_sum_sq = output_sum_sq = 0.0;
  sample_count = 0;
  true_peak = {};
  input_meters = clip_output_meters = output_meters = {};
  gain_reduction_db = {};
  peak_input = peak_output = 0.0f;
  clip_activity = {};
  processing_state = 1;
  trace.begin_block(block_len);
}

}  // namespace brimlet_core_device::telemetry
