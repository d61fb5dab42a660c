// The per-chain storage the look-ahead limiter works on: the delayed signal and ceiling and
// the limiter's output for one stretch, in the chain's sample type. Owned by the chain's
// strict-ceiling stage, written by `LookaheadLimiter::process`. Allocated once at activation;
// audio thread afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brimlet_core_device::strict_ceiling {

template <class S>
struct LimiterDelayLines {
  // `lookahead` samples of delay per channel (at least 1), output room for `max_block`.
  LimiterDelayLines(size_t max_block, uint64_t lookahead);

  // Copies the delayed signal and ceilings of the other sample width over the shorter length.
  template <class U>
  void copy_from(const LimiterDelayLines<U>& other);

  std::span<const S> output(size_t channel, size_t n) const {
    return std::span<const S>(limiter_output[channel]).first(n);
  }

  // The limiter's look-ahead delay, initially silent.
  std::array<std::vector<S>, 2> signal_delay;
  // The ceiling each delayed sample was limited for, initially 1.
  std::vector<S> ceiling_delay;
  // The limited, delayed signal of the current stretch.
  std::array<std::vector<S>, 2> limiter_output;
  // Scratch of one stretch: the gain of each sample and the ceiling it is limited for.
  std::vector<double> gains;
  std::vector<S> ceilings;
};

extern template struct LimiterDelayLines<float>;
extern template struct LimiterDelayLines<double>;
extern template void LimiterDelayLines<float>::copy_from(const LimiterDelayLines<double>&);
extern template void LimiterDelayLines<double>::copy_from(const LimiterDelayLines<float>&);

}  // namespace brimlet_core_device::strict_ceiling
