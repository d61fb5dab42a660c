#include "strict_ceiling/limiter.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "strict_ceiling/lookahead.h"

namespace brimlet_core_device::strict_ceiling {

LookaheadLimiter::LookaheadLimiter(double sample_rate)
    : window_length_(lookahead_samples(sample_rate)),
      average_(window_length_, 1.0),
      average_sum_(static_cast<double>(window_length_)) {
  window_.assign(window_length_ + 1, WindowEntry{});
  push_gain(1.0);
}

namespace {

// Ring positions wrap by comparison: a division per sample would cost more than the rest of
// the limiter.
inline uint64_t wrap(uint64_t position, uint64_t capacity) {
  return position >= capacity ? position - capacity : position;
}

}  // namespace

void LookaheadLimiter::push_gain(double g) {
  const uint64_t capacity = window_.size();
  // Equal gains give way to the newer one, which stays in the window longer.
  while (window_len_ > 0 && window_[wrap(window_head_ + window_len_ - 1, capacity)].gain >= g) {
    --window_len_;
  }
  // Expire before appending so the ring never needs more than D + 1 entries; the new entry
  // itself is never stale.
  while (window_len_ > 0 && window_[window_head_].index + window_length_ + 1 <= sample_counter_) {
    window_head_ = wrap(window_head_ + 1, capacity);
    --window_len_;
  }
  window_[wrap(window_head_ + window_len_, capacity)] = WindowEntry{sample_counter_, g};
  ++window_len_;
  ++sample_counter_;
}

template <class S>
void LookaheadLimiter::process(LimiterDelayLines<S>& lines,
                               const std::array<std::span<const S>, 2>& inputs, size_t channels,
                               size_t n, const processor::ControlBuffers<S>& controls) {
  channels = std::min<size_t>(channels, 2);
  BASE_ASSERT(n <= controls.max_block() && n <= lines.limiter_output[0].size(),
              "limiter stretch longer than the maximum block");
  const uint64_t d = window_length_;
  const double inv_d = static_cast<double>(d);
  for (size_t i = 0; i < n; ++i) {
    std::array<S, 2> x{};
    double peak = 0.0;
    for (size_t ch = 0; ch < channels; ++ch) {
      x[ch] = i < inputs[ch].size() ? inputs[ch][i] : S(0);
      // NaN never compares greater, so it never raises the peak.
      const double a = std::abs(static_cast<double>(x[ch]));
      if (a > peak) peak = a;
    }
    const S ceiling_s = controls.ceiling_at(i);
    const double ceiling = static_cast<double>(ceiling_s);
    push_gain(ceiling < peak ? ceiling / peak : 1.0);

    const double m = window_minimum();
    double& oldest = average_[average_index_];
    const double replaced = oldest;
    oldest = m;
    average_index_ = wrap(average_index_ + 1, d);
    if (++average_count_ < d) {
      average_sum_ += m - replaced;
    } else {
      // A full re-sum every D samples keeps the running sum from drifting.
      double sum = 0.0;
      for (double v : average_) sum += v;
      average_sum_ = sum;
      average_count_ = 0;
    }
    const double gain = average_sum_ / inv_d;

    const size_t at = static_cast<size_t>(delay_index_);
    const double delayed_ceiling = static_cast<double>(lines.ceiling_delay[at]);
    lines.ceiling_delay[at] = ceiling_s;
    for (size_t ch = 0; ch < channels; ++ch) {
      const S v = lines.signal_delay[ch][at];
      lines.signal_delay[ch][at] = x[ch];
      const double scaled = gain == 1.0 ? static_cast<double>(v) : static_cast<double>(v) * gain;
      // Rounding of the averaged gain must not let a sample past the ceiling it was limited for.
      lines.limiter_output[ch][i] =
          static_cast<S>(std::clamp(scaled, -delayed_ceiling, delayed_ceiling));
    }
    delay_index_ = wrap(delay_index_ + 1, d);
  }
}

void LookaheadLimiter::set_mode(parameters::StrictCeiling mode, size_t n, uint64_t ramp_length) {
  using parameters::StrictCeiling;
  const double limiter_target = mode == StrictCeiling::Limiter ? 1.0 : 0.0;
  const bool hard_clip_defined = mode != StrictCeiling::Limiter;
  const double hard_clip_target = mode == StrictCeiling::HardClip ? 1.0 : 0.0;
  if (n > 0 && !ramps_initialised_) {
    limiter_ramp_.snap(limiter_target);
    hard_clip_ramp_.snap(hard_clip_target);
    ramps_initialised_ = true;
  }
  limiter_ramp_.set_target(limiter_target, ramp_length);
  if (hard_clip_defined) hard_clip_ramp_.set_target(hard_clip_target, ramp_length);
}

template void LookaheadLimiter::process<float>(LimiterDelayLines<float>&,
                                               const std::array<std::span<const float>, 2>&, size_t,
                                               size_t, const processor::ControlBuffers<float>&);
template void LookaheadLimiter::process<double>(LimiterDelayLines<double>&,
                                                const std::array<std::span<const double>, 2>&,
                                                size_t, size_t,
                                                const processor::ControlBuffers<double>&);

}  // namespace brimlet_core_device::strict_ceiling
