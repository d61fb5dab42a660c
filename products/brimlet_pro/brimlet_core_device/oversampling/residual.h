// The residual path of a shaping bank: down-samples what the shaping added to the signal
// through linear-phase filters of its own, so that the processor can add it to a plainly
// delayed input (where nothing was shaped, the result is that input bit for bit). Built on the
// activation thread; used on the audio thread without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_oversampling/cascade.h"
#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::oversampling {

template <class T>
class ResidualPath {
 public:
  // `max_block`: the longest block given at once (a stage bank's piece, not the host's block).
  ResidualPath(uint64_t max_block,
               quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  // The channel's work buffer, selected with the oversampled length, for the shaping pass to
  // write the residual into.
  std::span<T> input_mut(std::size_t channel, std::size_t oversampled_len);
  // Down-samples the channel's residual through k stages (compensated filters when `adaa`) and
  // copies min(result length, r.size()) samples into r.
  void output(std::size_t channel, unsigned stages, bool adaa, std::span<T> r);
  // Clears every filter history (a settings switch of the bank), each when its filter next runs.
  void clear_before_use();

  std::vector<quorvane_oversampling::FirCascadeSet<T>>& linear() { return linear_; }
  const std::vector<quorvane_oversampling::FirCascadeSet<T>>& linear() const { return linear_; }

 private:
  // Entry k - 1 runs k stages (k = 1..6).
  std::vector<quorvane_oversampling::FirCascadeSet<T>> linear_;
  std::array<quorvane_oversampling::Cascade<T>, 2> work_;
};

}  // namespace brimlet_core_device::oversampling
