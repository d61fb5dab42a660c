/*
 * Delays the input by the whole-sample latency of the settings the reference bank has active.
 * Latencies are tabulated at construction for both filter kinds and the rings sized for the
 * largest, so the delay can change between blocks and the older samples are still there. Each
 * process() call reads the ring, stores the new input and then writes the output, an order that
 * lets input and output be the same buffer.
 */
#include "oversampling/latency_aligned_bypass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "oversampling/alignment.h"
#include "quorvane_oversampling/cascade.h"

namespace brimlet_core_device::oversampling {
namespace {

constexpr uint32_t kOrders[4] = {6, 8, 10, 12};

std::size_t order_column(uint32_t order) {
  switch (order) {
    case 8: return 1;
    case 10: return 2;
    case 12: return 3;
    default: return 0;
  }
}

}  // namespace

LatencyTable bypass_latency_table(bool minimum_phase) {
  LatencyTable table{};
  for (unsigned k = 0; k <= 6; ++k) {
    for (std::size_t col = 0; col < 4; ++col) {
      if (!minimum_phase) {
        // Linear-phase latency does not depend on the filter order, so all four columns of the row
        // are equal.
        table[k][col] = fir_reported_latency(k);
        continue;
      }
      const auto latency = quorvane_oversampling::cascade_latency(true, kOrders[col], k);
      const double whole = latency ? std::round(*latency) : 0.0;
      table[k][col] = !(whole > 0.0) ? 0u
                      : whole >= 4294967295.0 ? 4294967295u
                                              : static_cast<uint32_t>(whole);
    }
  }
  return table;
}

template <class T>
LatencyAlignedBypass<T>::LatencyAlignedBypass()
    : latency_tables_{bypass_latency_table(false), bypass_latency_table(true)} {
  uint32_t largest = 0;
  for (const auto& table : latency_tables_) {
    for (const auto& row : table) {
      for (uint32_t v : row) largest = std::max(largest, v);
    }
  }
  // One more than the longest delay, so that a full-length delay never reads the slot about to be
  // written, and the modulus is nonzero even if every latency is 0.
  capacity_ = static_cast<std::size_t>(largest) + 1;
  for (auto& ring : rings_) ring.assign(capacity_, T(0));
  held_.assign(capacity_, T(0));
}

template <class T>
uint32_t LatencyAlignedBypass<T>::delay_for(const OversamplingConfig& config) const {
  // Setting bit 6 caps the row at 6 and gives factor 0 a defined row: 4 | 64 = 68 has two trailing
  // zeros, hence row 2.
  const std::size_t row = static_cast<std::size_t>(std::countr_zero(config.factor | 64u));
  return latency_tables_[config.minimum_phase ? 1 : 0][row][order_column(config.filter_order)];
}

template <class T>
void LatencyAlignedBypass<T>::process(const StageBank<T>& reference, std::size_t channel,
                                      std::span<const T> input, std::span<T> output) {
  const std::size_t c = capacity_;
  const std::size_t d = std::min<std::size_t>(delay_for(reference.active()), c - 1);
  const std::size_t n = std::min(input.size(), output.size());
  std::vector<T>& ring = rings_[channel];
  uint64_t& write_pos = write_pos_[channel];

  // The first min(D, n) outputs come from the ring, starting D samples behind the write position.
  const std::size_t from_ring = std::min(d, n);
  // Adding c before subtracting d keeps the unsigned value from wrapping. With c = 8, write_pos =
  // 2 and d = 5, read is 5: for a block of 5 or more, three samples come from the ring's end and
  // two from its start.
  const std::size_t read = static_cast<std::size_t>((write_pos + c - d) % c);
  const std::size_t head = std::min(from_ring, c - read);
  std::copy_n(ring.data() + read, head, held_.data());
  std::copy_n(ring.data(), from_ring - head, held_.data() + head);
  // The newest min(c, n) inputs go into the ring before the output may overwrite them.
  const std::size_t kept = std::min(c, n);
  // Inputs beyond the ring's capacity are skipped, but the position counts them: c = 8, write_pos
  // = 2 and n = 20 keep 8 samples starting at 14 % 8 = 6.
  const std::size_t w = static_cast<std::size_t>((write_pos + n - kept) % c);
  const std::size_t tail = std::min(kept, c - w);
  std::copy_n(input.data() + (n - kept), tail, ring.data() + w);
  std::copy_n(input.data() + (n - kept) + tail, kept - tail, ring.data());
  write_pos = (write_pos + n) % c;
  // The shift goes first: writing the held samples to the front would destroy input still to be
  // moved when the buffers are shared.
  std::memmove(output.data() + from_ring, input.data(), (n - from_ring) * sizeof(T));
  std::copy_n(held_.data(), from_ring, output.data());
}

// Both sample types size their rings from the same tables, so samples keep their indices and the
// write positions stay valid. The scratch in held_ needs no copy, as process() fills it before
// reading.
template <class T>
template <class U>
void LatencyAlignedBypass<T>::migrate_from(const LatencyAlignedBypass<U>& other) {
  const std::size_t len = std::min(capacity_, other.capacity_);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (std::size_t i = 0; i < len; ++i) rings_[ch][i] = static_cast<T>(other.rings_[ch][i]);
    write_pos_[ch] = other.write_pos_[ch] % capacity_;
  }
}

template class LatencyAlignedBypass<float>;
template class LatencyAlignedBypass<double>;
template void LatencyAlignedBypass<float>::migrate_from<double>(const LatencyAlignedBypass<double>&);
template void LatencyAlignedBypass<double>::migrate_from<float>(const LatencyAlignedBypass<float>&);

}  // namespace brimlet_core_device::oversampling
