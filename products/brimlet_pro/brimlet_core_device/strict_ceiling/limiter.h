// The brick-wall look-ahead limiter of the strict ceiling: a sliding minimum of the gains that
// each sample needs to stay under its ceiling, smoothed by a moving average as long as the
// look-ahead, applied to the signal delayed by the look-ahead. Also holds the two crossfade
// ramps between the strict-ceiling modes. One per processor, shared by its 32-bit and 64-bit
// chains (gains always compute in 64-bit). Built at activation; audio thread afterwards, no
// allocation and no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "parameters/modes.h"
#include "processor/control_buffers.h"
#include "processor/linear_ramp.h"
#include "strict_ceiling/limiter_delay_lines.h"

namespace brimlet_core_device::strict_ceiling {

class LookaheadLimiter {
 public:
  explicit LookaheadLimiter(double sample_rate);

  uint64_t lookahead() const { return window_length_; }

  // Adds the gain of the newest sample to the sliding minimum over the last D + 1 gains.
  void push_gain(double g);
  // The smallest gain of the window.
  double window_minimum() const { return window_[window_head_].gain; }

  // Limits one stretch of n samples. `inputs` holds up to two channels (an empty span, or a
  // sample past a channel's end, reads as 0); only the first `channels` are read and written.
  // The output, D samples late, lands in `lines.limiter_output`.
  template <class S>
  void process(LimiterDelayLines<S>& lines, const std::array<std::span<const S>, 2>& inputs,
               size_t channels, size_t n, const processor::ControlBuffers<S>& controls);

  // Heads the two mode ramps for a stretch of n samples in `mode`. The first non-empty
  // stretch starts at rest in its mode, so a session never fades in from Off. In Limiter mode
  // the hard-clip ramp keeps its target: coming from Hard Clip the clip stays in while the
  // limiter fades in.
  void set_mode(parameters::StrictCeiling mode, size_t n, uint64_t ramp_length);

  processor::LinearRamp& hard_clip_ramp() { return hard_clip_ramp_; }
  processor::LinearRamp& limiter_ramp() { return limiter_ramp_; }
  const processor::LinearRamp& hard_clip_ramp() const { return hard_clip_ramp_; }
  const processor::LinearRamp& limiter_ramp() const { return limiter_ramp_; }
  uint64_t delay_index() const { return delay_index_; }

 private:
  struct WindowEntry {
    uint64_t index = 0;
    double gain = 1.0;
  };

  // Monotonic queue of the sliding minimum: ring of D + 1 entries.
  std::vector<WindowEntry> window_;
  uint64_t window_head_ = 0;
  uint64_t window_len_ = 0;
  uint64_t window_length_;
  uint64_t sample_counter_ = 0;
  // The last D window minima and their running sum.
  std::vector<double> average_;
  uint64_t average_index_ = 0;
  double average_sum_;
  uint64_t average_count_ = 0;
  // Shared write position of the delay lines of whichever chain runs.
  uint64_t delay_index_ = 0;
  processor::LinearRamp hard_clip_ramp_;
  processor::LinearRamp limiter_ramp_;
  bool ramps_initialised_ = false;
};

extern template void LookaheadLimiter::process<float>(LimiterDelayLines<float>&,
                                                      const std::array<std::span<const float>, 2>&,
                                                      size_t, size_t,
                                                      const processor::ControlBuffers<float>&);
extern template void LookaheadLimiter::process<double>(
    LimiterDelayLines<double>&, const std::array<std::span<const double>, 2>&, size_t, size_t,
    const processor::ControlBuffers<double>&);

}  // namespace brimlet_core_device::strict_ceiling
