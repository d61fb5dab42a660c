#include "strict_ceiling/limiter_delay_lines.h"

#include <algorithm>

namespace brimlet_core_device::strict_ceiling {

template <class S>
LimiterDelayLines<S>::LimiterDelayLines(size_t max_block, uint64_t lookahead)
    : signal_delay{std::vector<S>(lookahead, S(0)), std::vector<S>(lookahead, S(0))},
      ceiling_delay(lookahead, S(1)),
      limiter_output{std::vector<S>(max_block, S(0)), std::vector<S>(max_block, S(0))},
      gains(max_block, 1.0),
      ceilings(max_block, S(1)) {}

template <class S>
template <class U>
void LimiterDelayLines<S>::copy_from(const LimiterDelayLines<U>& other) {
  auto copy = [](const std::vector<U>& from, std::vector<S>& to) {
    const size_t n = std::min(from.size(), to.size());
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<S>(from[i]);
  };
  for (size_t ch = 0; ch < 2; ++ch) copy(other.signal_delay[ch], signal_delay[ch]);
  copy(other.ceiling_delay, ceiling_delay);
}

template struct LimiterDelayLines<float>;
template struct LimiterDelayLines<double>;
template void LimiterDelayLines<float>::copy_from(const LimiterDelayLines<double>&);
template void LimiterDelayLines<double>::copy_from(const LimiterDelayLines<float>&);

}  // namespace brimlet_core_device::strict_ceiling
