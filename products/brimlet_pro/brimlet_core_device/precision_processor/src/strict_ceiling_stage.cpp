#include "precision_processor/strict_ceiling_stage.h"

#include <algorithm>
#include <limits>

#include "base/fatal.h"
#include "precision_processor/crossfade.h"
#include "strict_ceiling/lookahead.h"

namespace brimlet_core_device::precision_processor {

template <class S>
StrictCeilingStage<S>::StrictCeilingStage(size_t max_block, parameters::StrictCeiling mode,
                                          double sample_rate)
    : lookahead_(strict_ceiling::lookahead_samples(sample_rate)),
      hard_clip_mix_(max_block, S(0)),
      limiter_mix_(max_block, S(0)),
      lines_(max_block, lookahead_),
      latency_(mode == parameters::StrictCeiling::Limiter
                   ? static_cast<uint32_t>(
                         std::min<uint64_t>(lookahead_, std::numeric_limits<uint32_t>::max()))
                   : 0) {
  for (auto& channel : companion_delay_)
    for (auto& line : channel) line.assign(lookahead_, S(0));
}

template <class S>
void StrictCeilingStage<S>::prepare(strict_ceiling::LookaheadLimiter& limiter, size_t n,
                                    parameters::StrictCeiling mode, uint64_t ramp_length) {
  BASE_ASSERT(n <= limiter_mix_.size(), "strict-ceiling stretch longer than the maximum block");
  limiter.set_mode(mode, n, ramp_length);
  limiter.limiter_ramp().fill_raw(std::span<S>(limiter_mix_).first(n));
  limiter.hard_clip_ramp().fill_raw(std::span<S>(hard_clip_mix_).first(n));
}

template <class S>
void StrictCeilingStage<S>::process_block(size_t channel, std::span<S> x,
                                          const std::array<std::span<S>, kCompanions>& companions,
                                          std::span<const parameters::ClipCurveSettings<S>> curve) {
  const size_t n = x.size();
  BASE_ASSERT(n <= limiter_mix_.size() && curve.size() >= n,
              "strict-ceiling stretch longer than the maximum block");
  const auto all_equal = [n](const std::vector<S>& v, S value) {
    return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n),
                       [value](S w) { return w == value; });
  };
  const bool no_clip = all_equal(hard_clip_mix_, S(0));
  const bool limited = no_clip && all_equal(limiter_mix_, S(1));
  if (!no_clip || (!limited && !all_equal(limiter_mix_, S(0)))) {
    for (size_t i = 0; i < n; ++i) {
      Companions c{companions[0][i], companions[1][i], companions[2][i]};
      x[i] = process_sample(channel, i, c, x[i], curve[i].ceiling);
      for (size_t k = 0; k < kCompanions; ++k) companions[k][i] = c[k];
    }
    return;
  }
  // Each sample enters the line where the delayed one leaves it: with the limiter in, the
  // companions take the delayed samples (an exchange), without it they keep their own.
  const size_t start = static_cast<size_t>(companion_index_[channel]);
  const size_t length = static_cast<size_t>(lookahead_);
  for (size_t k = 0; k < kCompanions; ++k) {
    S* line = companion_delay_[channel][k].data();
    S* signal = companions[k].data();
    size_t at = start;
    for (size_t i = 0; i < n;) {
      const size_t run = std::min(n - i, length - at);
      if (limited) {
        std::swap_ranges(signal + i, signal + i + run, line + at);
      } else {
        std::copy_n(signal + i, run, line + at);
      }
      i += run;
      at += run;
      if (at == length) at = 0;
    }
  }
  companion_index_[channel] = (start + n % length) % length;
  if (limited) std::copy_n(lines_.limiter_output[channel].data(), n, x.data());
}

template <class S>
template <class U>
void StrictCeilingStage<S>::copy_state_from(const StrictCeilingStage<U>& other) {
  lines_.copy_from(other.lines_);
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t k = 0; k < kCompanions; ++k) {
      const auto& from = other.companion_delay_[ch][k];
      auto& to = companion_delay_[ch][k];
      const size_t n = std::min(from.size(), to.size());
      for (size_t j = 0; j < n; ++j) to[j] = static_cast<S>(from[j]);
    }
    companion_index_[ch] = other.companion_index_[ch] % lookahead_;
  }
}

template class StrictCeilingStage<float>;
template class StrictCeilingStage<double>;
template void StrictCeilingStage<float>::copy_state_from(const StrictCeilingStage<double>&);
template void StrictCeilingStage<double>::copy_state_from(const StrictCeilingStage<float>&);

}  // namespace brimlet_core_device::precision_processor
