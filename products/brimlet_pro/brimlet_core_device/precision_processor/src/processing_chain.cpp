/*
 * Builds the chain's buffers and oversampled paths, restarts a path on a new configuration and
 * carries running state from one sample width to the other. Each chain creates one work buffer set
 * and hands it to the six banks of its two paths, which therefore must never run at the same time.
 * The templates are instantiated at the end for float and double, which the header's extern
 * declarations rely on.
 */
#include "precision_processor/processing_chain.h"

namespace brimlet_core_device::precision_processor {
namespace {

template <class S>
typename ProcessingChain<S>::Pair make_pair(uint64_t max_block) {
  return {std::vector<S>(max_block, S(0)), std::vector<S>(max_block, S(0))};
}

}  // namespace

// The dry bank gets ADAA off whatever the settings say, since it only filters; otherwise it
// matches the wet bank, so that both signals have the same phase.
template <class S>
OversampledPath<S>::OversampledPath(const ChainSettings& s,
                                    const std::shared_ptr<oversampling::BankWork<S>>& work)
    : wet_bank(s.max_block, s.factor, s.filter_order, s.adaa, s.minimum_phase, s.instruction_set,
               work),
      dry_bank(s.max_block, s.factor, s.filter_order, false, s.minimum_phase, s.instruction_set,
               work),
      delta_bank(s.max_block, s.factor, s.filter_order, s.adaa, s.minimum_phase, s.instruction_set,
                 work) {
  // Only the wet bank produces a residual, and rebuilds() asks it whether one is available.
  wet_bank.with_residual();
}

template <class S>
void OversampledPath<S>::restart(const oversampling::OversamplingConfig& config) {
  oversampling::OversamplingConfig unshaped = config;
  unshaped.adaa = false;
  wet_bank.restart(config);
  dry_bank.restart(unshaped);
  delta_bank.restart(config);
}

// The other path is taken by non-const reference, as its banks and delays hand over their state.
template <class S>
template <class U>
void OversampledPath<S>::migrate_from(OversampledPath<U>& other) {
  wet_bank.migrate_from(other.wet_bank);
  dry_bank.migrate_from(other.dry_bank);
  delta_bank.migrate_from(other.delta_bank);
  dry_delay.migrate_from(other.dry_delay);
  wet_delay.migrate_from(other.wet_delay);
}

// The initialisers rely on bank_work being declared before paths: it must exist when the paths
// copy the shared pointer.
template <class S>
ProcessingChain<S>::ProcessingChain(const parameters::BrimletControlState& controls,
                                    const ChainSettings& s)
    : control_buffers(controls, s.max_block),
      bank_work(oversampling::make_bank_work<S>(s.max_block)),
      paths{OversampledPath<S>(s, bank_work), OversampledPath<S>(s, bank_work)},
      gained_input(make_pair<S>(s.max_block)),
      wet(make_pair<S>(s.max_block)),
      raw_input(make_pair<S>(s.max_block)),
      dry_filtered(make_pair<S>(s.max_block)),
      delta(make_pair<S>(s.max_block)),
      dry_aligned(make_pair<S>(s.max_block)),
      residual(make_pair<S>(s.max_block)),
      gained_aligned(make_pair<S>(s.max_block)),
      incoming_wet(make_pair<S>(s.max_block)),
      incoming_mix_dry(make_pair<S>(s.max_block)),
      incoming_bypass_dry(make_pair<S>(s.max_block)),
      incoming_delta(make_pair<S>(s.max_block)),
      processed(make_pair<S>(s.max_block)),
      metered(make_pair<S>(s.max_block)),
      ceiling_stage(s.max_block, s.strict_ceiling, s.sample_rate) {}

template <class S>
template <class U>
void ProcessingChain<S>::migrate_from(ProcessingChain<U>& other) {
  // Paths move index to index, because the one path_switch_ of the processor names the heard path
  // by its index for both chains.
  for (std::size_t p = 0; p < paths.size(); ++p) paths[p].migrate_from(other.paths[p]);
  // The sample pairs stay behind: they hold the signals of a single stretch, not running state.
  ceiling_stage.copy_state_from(other.ceiling_stage);
}

template struct OversampledPath<float>;
template struct OversampledPath<double>;
template struct ProcessingChain<float>;
template struct ProcessingChain<double>;
// Instantiating the struct does not instantiate its member templates, so the two directions of
// migration are named here.
template void ProcessingChain<float>::migrate_from(ProcessingChain<double>&);
template void ProcessingChain<double>::migrate_from(ProcessingChain<float>&);

}  // namespace brimlet_core_device::precision_processor
