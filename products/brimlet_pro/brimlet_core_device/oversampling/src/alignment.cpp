/*
 * Turns the cascades' fractional latencies into whole sample counts and makes up the difference
 * for the linear-phase ones. The table's constructor works out, for each stage count, how many
 * oversampled samples are lacking; apply() then holds that many back, carrying them from block to
 * block in the caller's history.
 */
#include "oversampling/alignment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "quorvane_oversampling/cascade.h"

namespace brimlet_core_device::oversampling {
namespace {

uint32_t normalised_factor(uint32_t factor) {
  switch (factor) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: return factor;
    default: return 4;
  }
}

// The negated test sends NaN to 0 too; both bounds are needed because converting an out-of-range
// double is undefined.
uint32_t clamp_to_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

}  // namespace

// The 0.0001 absorbs rounding error: 10.00005 stays 10, while 10.3 becomes 11.
uint32_t whole_linear_latency(double latency) { return clamp_to_u32(std::ceil(latency - 0.0001)); }

uint32_t fir_reported_latency(unsigned stages) {
  if (stages == 0) return 0;
  const auto latency = quorvane_oversampling::cascade_latency(false, 0, stages);
  return latency ? whole_linear_latency(*latency) : 0;
}

uint32_t oversampling_latency(bool minimum_phase, uint32_t factor, uint32_t filter_order) {
  const unsigned stages = static_cast<unsigned>(std::countr_zero(normalised_factor(factor)));
  if (!minimum_phase) return fir_reported_latency(stages);
  const uint32_t order =
      (filter_order == 6 || filter_order == 8 || filter_order == 10 || filter_order == 12)
          ? filter_order
          : 8;
  const auto latency = quorvane_oversampling::cascade_latency(true, order, stages);
  // std::round rounds halves away from zero.
  return latency ? clamp_to_u32(std::round(*latency)) : 0;
}

AlignmentTable::AlignmentTable() {
  for (unsigned k = 1; k <= 6; ++k) {
    const double latency = quorvane_oversampling::cascade_latency(false, 0, k).value_or(0.0);
    const double whole = whole_linear_latency(latency);
    // Measured at the oversampled rate: a latency of 10.25 at k = 2 would give (11 - 10.25) * 4 =
    // 3 samples.
    const double extra = std::round((whole - latency) * std::ldexp(1.0, static_cast<int>(k)));
    entries_[k - 1] = extra > 0.0 ? static_cast<uint64_t>(extra) : 0;
  }
}

template <class T>
void AlignmentTable::apply(std::span<T> history, unsigned stages, std::span<T> block) const {
  const std::size_t d = std::min<std::size_t>(entries_[stages - 1], history.size());
  if (d == 0) return;
  const std::size_t n = block.size();
  T held[kAlignmentHistoryLen];
  if (n >= d) {
    // With d = 3, history a b c and block 1 2 3 4 5, the block becomes a b c 1 2 and the history 3
    // 4 5. The tail is saved first because the shift overwrites it.
    std::copy_n(block.data() + (n - d), d, held);
    std::memmove(block.data() + d, block.data(), (n - d) * sizeof(T));
    std::copy_n(history.data(), d, block.data());
    std::copy_n(held, d, history.data());
  } else {
    // A block shorter than the delay comes wholly from the history: d = 3, a b c and block 1 2
    // give a b, leaving c 1 2.
    std::copy_n(block.data(), n, held);
    std::copy_n(history.data(), n, block.data());
    std::memmove(history.data(), history.data() + n, (d - n) * sizeof(T));
    std::copy_n(held, n, history.data() + (d - n));
  }
}

template void AlignmentTable::apply<float>(std::span<float>, unsigned, std::span<float>) const;
template void AlignmentTable::apply<double>(std::span<double>, unsigned, std::span<double>) const;

}  // namespace brimlet_core_device::oversampling
