// Everything of the processor that holds samples of one width: two oversampled paths (each
// three stage banks and the alignment delays of one configuration, so that a settings change
// can crossfade from one to the other), the scratch signals of a stretch, the per-sample
// controls and the strict-ceiling stage. The processor keeps one chain for 32-bit and one for
// 64-bit samples. Allocated at activation, never resized; audio thread afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The oversampled section for one configuration: every signal that carries its latency.
template <class S>
struct OversampledPath {
  // The banks run through `work`, which the chain's banks share.
  OversampledPath(const ChainSettings& settings,
                  const std::shared_ptr<oversampling::BankWork<S>>& work);

  // Starts `config` over from silence; the filter-only bank runs it with ADAA off.
  void restart(const oversampling::OversamplingConfig& config);
  // Takes over the running state of the same path in the other width's chain.
  template <class U>
  void migrate_from(OversampledPath<U>& other);
  // The wet signal is rebuilt from the delayed gained input plus the clip residual (which
  // leaves everything the clipper did not touch unfiltered) where the residual exists: linear
  // phase at 2x or more. Otherwise it is the shaping bank's output.
  bool rebuilds() const { return wet_bank.residual_available(); }

  // Gained input, oversampled and shaped; carries the residual path.
  oversampling::StageBank<S> wet_bank;
  // Raw input through the same filters, unshaped: the dry signal with the wet one's phase.
  oversampling::StageBank<S> dry_bank;
  // Clip delta of the gained input, only while delta monitoring needs it.
  oversampling::StageBank<S> delta_bank;
  // Gained and raw input delayed by the path's latency.
  oversampling::LatencyAlignedBypass<S> wet_delay;
  oversampling::LatencyAlignedBypass<S> dry_delay;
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
  // The oversampled work buffers of every bank of the chain (they run one after another).
  std::shared_ptr<oversampling::BankWork<S>> bank_work;
  // The path heard and the one a settings change moves to (`PathSwitch`).
  std::array<OversampledPath<S>, 2> paths;
  Pair gained_input;
  Pair wet;
  Pair raw_input;
  Pair dry_filtered;
  Pair delta;
  Pair dry_aligned;
  Pair residual;
  Pair gained_aligned;
  // The incoming path's wet, dry and delta signals while a settings change crossfades.
  Pair incoming_wet;
  Pair incoming_mix_dry;
  Pair incoming_bypass_dry;
  Pair incoming_delta;
  // The mixed signal before monitoring, and the metered output (after output gain and bypass).
  Pair processed;
  Pair metered;
  StrictCeilingStage<S> ceiling_stage;
};

extern template struct OversampledPath<float>;
extern template struct OversampledPath<double>;
extern template struct ProcessingChain<float>;
extern template struct ProcessingChain<double>;
extern template void ProcessingChain<float>::migrate_from(ProcessingChain<double>&);
extern template void ProcessingChain<double>::migrate_from(ProcessingChain<float>&);

}  // namespace brimlet_core_device::precision_processor
