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
