// Everything of the processor that holds samples of one width: the three oversampled stage
// banks, the alignment delays, the scratch signals of a stretch, the per-sample controls and
// the strict-ceiling stage. The processor keeps one chain for 32-bit and one for 64-bit
// samples. Allocated at activation, never resized; audio thread afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oversampling/latency_aligned_bypass.h"
#include "oversampling/stage_bank.h"
#include "parameters/control_state.h"
#include "precision_processor/strict_ceiling_stage.h"
#include "processor/control_buffers.h"
#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::precision_processor {

struct ChainSettings {
  uint64_t max_block = 0;
  uint32_t factor = 4;
  uint32_t filter_order = 8;
  bool adaa = true;
  bool minimum_phase = false;
  parameters::StrictCeiling strict_ceiling = parameters::StrictCeiling::Off;
  double sample_rate = 48000.0;
  // The kernels the banks run, chosen at activation.
  quorvane_simd::InstructionSet instruction_set = quorvane_simd::InstructionSet::Sse2;
};

template <class S>
struct ProcessingChain {
  // Two channel buffers of maximum-block length, zero-filled.
  using Pair = std::array<std::vector<S>, 2>;

  ProcessingChain(const parameters::BrimletControlState& controls, const ChainSettings& settings);
  ProcessingChain(const ProcessingChain&) = delete;
  ProcessingChain& operator=(const ProcessingChain&) = delete;

  // Takes over the running state of the other width's chain: banks, delays, strict ceiling.
  template <class U>
  void migrate_from(ProcessingChain<U>& other);

  processor::ControlBuffers<S> control_buffers;
  // Gained input, oversampled and shaped; carries the residual path.
  oversampling::StageBank<S> wet_bank;
  // Raw input through the same filters, unshaped: the dry signal with the wet one's phase.
  oversampling::StageBank<S> dry_bank;
  // Clip delta of the gained input, only while delta monitoring needs it.
  oversampling::StageBank<S> delta_bank;
  oversampling::LatencyAlignedBypass<S> wet_delay;
  oversampling::LatencyAlignedBypass<S> dry_delay;
  Pair gained_input;
  Pair wet;
  Pair raw_input;
  Pair dry_filtered;
  Pair delta;
  Pair dry_aligned;
  Pair residual;
  Pair gained_aligned;
  // The mixed signal before monitoring, and the metered output (after output gain and bypass).
  Pair processed;
  Pair metered;
  StrictCeilingStage<S> ceiling_stage;
  std::vector<S> residual_ramp;
};

extern template struct ProcessingChain<float>;
extern template struct ProcessingChain<double>;
extern template void ProcessingChain<float>::migrate_from(ProcessingChain<double>&);
extern template void ProcessingChain<double>::migrate_from(ProcessingChain<float>&);

}  // namespace brimlet_core_device::precision_processor
