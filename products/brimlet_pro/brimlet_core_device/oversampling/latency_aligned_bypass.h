// A whole-sample delay for signals that do not pass through a stage bank (the processor's
// delayed gained and raw inputs), following a reference bank's active configuration so that
// they line up with the bank's output sample for sample. Built on the activation thread;
// processed on the audio thread after the reference bank's `configure`, without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oversampling/stage_bank.h"

namespace brimlet_core_device::oversampling {

// Latencies in base-rate samples: row = stage count 0..6, column = filter order 6, 8, 10, 12.
using LatencyTable = std::array<std::array<uint32_t, 4>, 7>;

LatencyTable bypass_latency_table(bool minimum_phase);

template <class T>
class LatencyAlignedBypass {
 public:
  LatencyAlignedBypass();

  // Output = input delayed by the reference's latency.
  void process(const StageBank<T>& reference, std::size_t channel, std::span<const T> input,
               std::span<T> output);

  // Takes over the delay lines of the bypass of the other sample width.
  template <class U>
  void migrate_from(const LatencyAlignedBypass<U>& other);

  // The delay the bypass applies for a configuration.
  uint32_t delay_for(const OversamplingConfig& config) const;
  std::size_t capacity() const { return capacity_; }

 private:
  template <class>
  friend class LatencyAlignedBypass;

  std::array<LatencyTable, 2> latency_tables_;
  std::size_t capacity_;
  std::array<std::vector<T>, 2> rings_;
  std::array<uint64_t, 2> write_pos_{};
  // Holds the ring's part of the output while the ring is rewritten, so input and output may
  // be the same buffer.
  std::vector<T> held_;
};

}  // namespace brimlet_core_device::oversampling
