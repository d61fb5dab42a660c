/*
 * Builds the processor with one chain for each sample width and sends every block to the chain
 * that matches its buffers. When the width changes between two blocks, the running state moves to
 * the other chain first, so filters and delays go on where they were. Smoothing, monitoring,
 * limiter, meters and the path switch exist once and serve both chains. Parameter events that
 * arrive outside a block go straight to the shared control block, which process_block reads at its
 * start.
 */
#include "precision_processor/precision_processor.h"

#include <utility>

#include "parameters/parameter_table.h"

namespace brimlet_core_device::precision_processor {
namespace {

using parameters::PhaseMode;

// The oversampling settings in the control block, as the stage banks take them.
oversampling::OversamplingConfig initial_config(const parameters::BrimletControlState& controls) {
  // Every phase mode other than LinearPhase counts as minimum phase, the same rule process_segment
  // uses for its request.
  return oversampling::normalised_config(
      oversampling_factor(controls.oversampling_mode(), controls.custom_factor()),
      controls.filter_order(), controls.adaa_enabled(),
      controls.phase_mode() != PhaseMode::LinearPhase);
}

ChainSettings chain_settings(const parameters::BrimletControlState& controls, uint64_t max_block,
                             double sample_rate, quorvane_simd::InstructionSet set) {
  // The banks take their settings from the normalised configuration, not from the raw cells,
  // because path_switch_ starts from the same one and both must agree on what the paths run.
  const oversampling::OversamplingConfig config = initial_config(controls);
  ChainSettings s;
  s.max_block = max_block;
  s.factor = config.factor;
  s.filter_order = config.filter_order;
  s.minimum_phase = config.minimum_phase;
  s.adaa = config.adaa;
  s.strict_ceiling = known_strict_ceiling(controls.strict_ceiling());
  s.sample_rate = sample_rate;
  s.instruction_set = set;
  return s;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. smoother_
// reads the controls parameter and so must come before controls_ moves from it, while
// collection_word_ and path_switch_ read the moved-to members and must come after them.
// collection_on_ in turn needs collection_word_.
PrecisionProcessor::PrecisionProcessor(std::shared_ptr<parameters::BrimletControlState> controls,
                                       std::shared_ptr<telemetry::AtomicTelemetry> telemetry,
                                       uint64_t max_block, double sample_rate,
                                       quorvane_simd::InstructionSet set)
    : monitor_(max_block, processor::ramp_length_for_rate(sample_rate), sample_rate),
      meters_(max_block, sample_rate),
      loudness_(max_block, sample_rate),
      limiter_(sample_rate),
      smoother_(*controls, sample_rate),
      true_peak_{true_peak::TruePeakMeter(sample_rate, set),
                 true_peak::TruePeakMeter(sample_rate, set)},
      controls_(std::move(controls)),
      telemetry_(std::move(telemetry)),
      // Seeing the current word first means the first block is no restart of collection.
      collection_word_(telemetry_->collection_word()),
      sample_rate_(sample_rate),
      max_block_(max_block),
      instruction_set_(set),
      path_switch_(initial_config(*controls_), max_block, sample_rate),
      collection_on_((collection_word_ & 1) != 0) {
  const ChainSettings settings = chain_settings(*controls_, max_block, sample_rate, set);
  // Both chains are allocated now, whichever width the host will use, so that a change of width on
  // the audio thread needs no new chain.
  chain32_ = std::make_unique<ProcessingChain<float>>(*controls_, settings);
  chain64_ = std::make_unique<ProcessingChain<double>>(*controls_, settings);
}

template <>
ProcessingChain<float>& PrecisionProcessor::chain_for<float>() {
  return *chain32_;
}
template <>
ProcessingChain<double>& PrecisionProcessor::chain_for<double>() {
  return *chain64_;
}

template <class From, class To>
void PrecisionProcessor::migrate_state(ProcessingChain<From>& from, ProcessingChain<To>& to) {
  to.migrate_from(from);
}

// Picks the chain by the type the buffer variant holds, and passes on an error of process_block
// unchanged.
base::Result<core_device_interface::ProcessOutcome, RealtimeError> PrecisionProcessor::process(
    const core_device_interface::DeviceProcessContext& context) {
  base::Status<RealtimeError> status = base::ok_status<RealtimeError>();
  if (const auto* b64 =
          std::get_if<pelvar_audio_buffer::AudioPortBuffers<double>>(&context.buffers)) {
    // State moves only when the previous block had the other width; doing it every time would
    // overwrite this chain's newer state with old samples. The width is noted before the block
    // runs, so a failed block does not cause a second migration.
    if (last_precision_ == SamplePrecision::F32) migrate_state(*chain32_, *chain64_);
    last_precision_ = SamplePrecision::F64;
    status =
        process_block(*chain64_, *b64, context.input_events, context.offline, context.play_head);
  } else {
    const auto& b32 = std::get<pelvar_audio_buffer::AudioPortBuffers<float>>(context.buffers);
    if (last_precision_ == SamplePrecision::F64) migrate_state(*chain64_, *chain32_);
    last_precision_ = SamplePrecision::F32;
    status =
        process_block(*chain32_, b32, context.input_events, context.offline, context.play_head);
  }
  if (!status) return base::err(status.error());
  return core_device_interface::ProcessOutcome{
      0, core_device_interface::ProcessStatus::ContinueIfNotQuiet};
}

// One unknown id does not stop the others: with a valid, an unknown and another valid id, both
// valid values are stored and the error of the unknown one is returned. Of several values for one
// parameter the last one stays.
base::Result<uint8_t, RealtimeError> PrecisionProcessor::apply_param_events(
    const pelvar_event::ParamEventList& events) {
  std::optional<RealtimeError> first_error;
  for (const pelvar_event::ParamEvent& event : events.events()) {
    if (event.kind != pelvar_event::ParamEventKind::Value) continue;
    auto row = parameters::param_index_from_id_rt(event.param_id);
    if (!row) {
      if (!first_error) first_error = row.error();
      continue;
    }
    controls_->store(*row, event.value);
  }
  if (first_error) return base::err(*first_error);
  return uint8_t{0};
}

}  // namespace brimlet_core_device::precision_processor
