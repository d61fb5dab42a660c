// The strict ceiling of one chain: crossfades between no ceiling, a hard clip at the ceiling
// and the look-ahead limiter, and delays every signal that is mixed or monitored with the
// limited one, so that they stay aligned while the limiter path is in. One per chain, in the
// chain's sample type; the limiter's gains and mode ramps live in the processor's shared
// `LookaheadLimiter`. Allocated at activation; audio thread afterwards, no allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "parameters/clip_curve_settings.h"
#include "parameters/modes.h"
#include "precision_processor/crossfade.h"
#include "strict_ceiling/limiter.h"
#include "strict_ceiling/limiter_delay_lines.h"

namespace brimlet_core_device::precision_processor {

template <class S>
class StrictCeilingStage {
 public:
  // The signals that travel beside the shaped one: bypass dry, mix dry and delta.
  static constexpr size_t kCompanions = 3;
  using Companions = std::array<S, kCompanions>;

  StrictCeilingStage(size_t max_block, parameters::StrictCeiling mode, double sample_rate);

  // Per stretch of n samples, before the limiter runs: heads the mode ramps and writes the
  // per-sample crossfade weights.
  void prepare(strict_ceiling::LookaheadLimiter& limiter, size_t n, parameters::StrictCeiling mode,
               uint64_t ramp_length);

  // One sample of one channel after `LookaheadLimiter::process` ran over the stretch; `x` is
  // the shaped sample the limiter read. Rewrites the companions (delayed with the limiter
  // while its path is in) and answers the sample after the strict ceiling.
  S process_sample(size_t channel, size_t i, Companions& companions, S x, S ceiling);

  // The whole stretch of one channel at once, as `process_sample` for each sample in turn:
  // rewrites `x` and the three companion signals in place; sample i is limited for
  // `curve[i].ceiling`. At rest in one mode (no hard clip, limiter fully in or fully out) the
  // delay lines move as whole runs.
  void process_block(size_t channel, std::span<S> x,
                     const std::array<std::span<S>, kCompanions>& companions,
                     std::span<const parameters::ClipCurveSettings<S>> curve);

  // Takes over the delay lines of the other width's stage (precision switch of the host).
  template <class U>
  void copy_state_from(const StrictCeilingStage<U>& other);

  strict_ceiling::LimiterDelayLines<S>& limiter_lines() { return lines_; }
  std::span<const S> hard_clip_mix() const { return hard_clip_mix_; }
  std::span<const S> limiter_mix() const { return limiter_mix_; }
  // The look-ahead when built in limiter mode, else 0.
  uint32_t latency() const { return latency_; }

 private:
  template <class>
  friend class StrictCeilingStage;

  uint64_t lookahead_;
  std::vector<S> hard_clip_mix_;
  std::vector<S> limiter_mix_;
  strict_ceiling::LimiterDelayLines<S> lines_;
  // [channel][companion] delay lines of the look-ahead length.
  std::array<std::array<std::vector<S>, kCompanions>, 2> companion_delay_;
  std::array<uint64_t, 2> companion_index_{};
  uint32_t latency_;
};

// Inline: it runs once per sample and channel.
template <class S>
inline S StrictCeilingStage<S>::process_sample(size_t channel, size_t i, Companions& companions,
                                               S x, S ceiling) {
  Companions delayed;
  const size_t at = static_cast<size_t>(companion_index_[channel]);
  for (size_t k = 0; k < kCompanions; ++k) {
    std::vector<S>& line = companion_delay_[channel][k];
    delayed[k] = line[at];
    line[at] = companions[k];
  }
  const uint64_t next = companion_index_[channel] + 1;
  companion_index_[channel] = next >= lookahead_ ? 0 : next;

  const S h = hard_clip_mix_[i];
  if (h != S(0)) {
    const S clipped = std::clamp(x, -ceiling, ceiling);
    x = (h == S(1) || bit_equal(x, clipped)) ? clipped : x + (clipped - x) * h;
  }

  const S l = limiter_mix_[i];
  if (l != S(0)) {
    const S limited = lines_.limiter_output[channel][i];
    if (l == S(1)) {
      companions = delayed;
      x = limited;
    } else {
      for (size_t k = 0; k < kCompanions; ++k) companions[k] = lerp(companions[k], delayed[k], l);
      x = lerp(x, limited, l);
    }
  }
  return x;
}

extern template class StrictCeilingStage<float>;
extern template class StrictCeilingStage<double>;
extern template void StrictCeilingStage<float>::copy_state_from(const StrictCeilingStage<double>&);
extern template void StrictCeilingStage<double>::copy_state_from(const StrictCeilingStage<float>&);

}  // namespace brimlet_core_device::precision_processor
