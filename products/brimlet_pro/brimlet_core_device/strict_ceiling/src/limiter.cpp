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

namespace {

// Delays `signal` by the ring in place: each sample enters the ring where the one it replaces
// leaves it, starting at `at`; whole runs between the ring's ends move at once.
template <class S>
void exchange_with_ring(std::span<S> signal, std::vector<S>& ring, size_t at) {
  for (size_t i = 0; i < signal.size();) {
    const size_t run = std::min(signal.size() - i, ring.size() - at);
    std::swap_ranges(signal.begin() + static_cast<std::ptrdiff_t>(i),
                     signal.begin() + static_cast<std::ptrdiff_t>(i + run),
                     ring.begin() + static_cast<std::ptrdiff_t>(at));
    i += run;
    at += run;
    if (at == ring.size()) at = 0;
  }
}

}  // namespace

template <class S>
void LookaheadLimiter::process(LimiterDelayLines<S>& lines,
                               const std::array<std::span<const S>, 2>& inputs, size_t channels,
                               size_t n, const processor::ControlBuffers<S>& controls) {
  channels = std::min<size_t>(channels, 2);
  BASE_ASSERT(n <= controls.max_block() && n <= lines.limiter_output[0].size(),
              "limiter stretch longer than the maximum block");
  const uint64_t d = window_length_;
  const double inv_d = static_cast<double>(d);
  // The stretch in three passes: the gain each sample needs (no state, so it vectorises), the
  // sliding minimum and moving average (serial), and the delayed output (whole runs).
  const std::span<double> gains = std::span<double>(lines.gains).first(n);
  const std::span<S> ceilings = std::span<S>(lines.ceilings).first(n);
  for (size_t i = 0; i < n; ++i) ceilings[i] = controls.ceiling_at(i);
  const auto gain_for = [](double peak, double ceiling) {
    return ceiling < peak ? ceiling / peak : 1.0;
  };
  const bool whole =
      (channels < 1 || inputs[0].size() >= n) && (channels < 2 || inputs[1].size() >= n);
  if (whole && channels == 2) {
    const S* x0 = inputs[0].data();
    const S* x1 = inputs[1].data();
    for (size_t i = 0; i < n; ++i) {
      // NaN never compares greater, so it never raises the peak.
      const double a0 = std::abs(static_cast<double>(x0[i]));
      const double a1 = std::abs(static_cast<double>(x1[i]));
      double peak = a0 > 0.0 ? a0 : 0.0;
      peak = a1 > peak ? a1 : peak;
      gains[i] = gain_for(peak, static_cast<double>(ceilings[i]));
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      double peak = 0.0;
      for (size_t ch = 0; ch < channels; ++ch) {
        const S x = i < inputs[ch].size() ? inputs[ch][i] : S(0);
        const double a = std::abs(static_cast<double>(x));
        if (a > peak) peak = a;
      }
      gains[i] = gain_for(peak, static_cast<double>(ceilings[i]));
    }
  }

  for (size_t i = 0; i < n; ++i) {
    push_gain(gains[i]);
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
    gains[i] = average_sum_ / inv_d;
  }

  // Each sample leaves with the ceiling it was limited for, D samples later.
  const size_t at = static_cast<size_t>(delay_index_);
  exchange_with_ring(ceilings, lines.ceiling_delay, at);
  for (size_t ch = 0; ch < channels; ++ch) {
    const std::span<S> out = std::span<S>(lines.limiter_output[ch]).first(n);
    const size_t given = std::min(n, inputs[ch].size());
    std::copy_n(inputs[ch].data(), given, out.data());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(given), out.end(), S(0));
    exchange_with_ring(out, lines.signal_delay[ch], at);
    for (size_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(out[i]);
      const double gain = gains[i];
      const double scaled = gain == 1.0 ? v : v * gain;
      const double ceiling = static_cast<double>(ceilings[i]);
      // Rounding of the averaged gain must not let a sample past the ceiling it was limited for.
      out[i] = static_cast<S>(std::clamp(scaled, -ceiling, ceiling));
    }
  }
  delay_index_ = (at + n % d) % d;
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
