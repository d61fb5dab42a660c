// The whole-sample latency rule of the oversampled section and the extra delay that brings a
// linear-phase stage bank to exactly that many base-rate samples. The rule runs on the thread
// that asks (device operations, activation), never inside processing; `AlignmentTable::apply`
// runs on the audio thread and allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brimlet_core_device::oversampling {

// Latency in base-rate samples that the device reports for a configuration: minimum phase
// rounds the cascade latency half away from zero; linear phase takes ceil(latency - 0.0001)
// and is 0 at 1x. An unsupported factor counts as 4x, an unsupported order as 8.
uint32_t oversampling_latency(bool minimum_phase, uint32_t factor, uint32_t filter_order);

// The linear-phase branch of the rule for a stage count (0 for no stages).
uint32_t fir_reported_latency(unsigned stages);

// ceil(latency - 0.0001) clamped to 0..2^32-1: the whole-sample form of a linear-phase latency.
uint32_t whole_linear_latency(double latency);

// Samples of per-channel history each alignment delay line keeps (the largest delay fits).
inline constexpr std::size_t kAlignmentHistoryLen = 64;

// Extra delays, in oversampled samples, for linear-phase cascades of 1..6 stages.
class AlignmentTable {
 public:
  AlignmentTable();

  uint64_t delay(unsigned stages) const { return entries_[stages - 1]; }
  const std::array<uint64_t, 6>& entries() const { return entries_; }

  // Delays the oversampled block of a k-stage cascade (1 <= k <= 6) in place through the
  // channel's history, whose first D entries hold the last D samples of earlier blocks.
  template <class T>
  void apply(std::span<T> history, unsigned stages, std::span<T> block) const;

 private:
  std::array<uint64_t, 6> entries_{};
};

}  // namespace brimlet_core_device::oversampling
