// The audio processor of Brimlet Pro, built at activation for one sample rate and one maximum
// block size: control smoothing, input gain, the oversampled clipper and inflator, latency
// alignment, dry/wet mix, strict ceiling, output gain, monitoring and metering. Holds one
// complete chain for 32-bit and one for 64-bit samples and carries the running state across
// when the host changes the sample width. Built on the main thread, with the signal kernels of
// the instruction set the CPU runs; `process` and `apply_param_events` run on the audio thread
// only, one at a time, without locks or allocation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core_device_interface/processor.h"
#include "metering_stages/loudness_stage.h"
#include "metering_stages/monitor_stage.h"
#include "oversampling/path_switch.h"
#include "parameters/control_state.h"
#include "precision_processor/processing_chain.h"
#include "precision_processor/segment_flags.h"
#include "processor/parameter_smoother.h"
#include "quorvane_simd/instruction_set.h"
#include "strict_ceiling/limiter.h"
#include "telemetry/atomic.h"
#include "telemetry/block_meters.h"
#include "true_peak/true_peak_meter.h"

namespace brimlet_core_device::precision_processor {

using pelvar_error::RealtimeError;

enum class SamplePrecision : uint8_t { None, F32, F64 };

class PrecisionProcessor final : public core_device_interface::Processor {
 public:
  PrecisionProcessor(std::shared_ptr<parameters::BrimletControlState> controls,
                     std::shared_ptr<telemetry::AtomicTelemetry> telemetry, uint64_t max_block,
                     double sample_rate,
                     quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());
  PrecisionProcessor(const PrecisionProcessor&) = delete;
  PrecisionProcessor& operator=(const PrecisionProcessor&) = delete;

  // One segment of a host block.
  base::Result<core_device_interface::ProcessOutcome, RealtimeError> process(
      const core_device_interface::DeviceProcessContext& context) override;

  // Parameter values that arrive while no segment runs: stored into the control block, where
  // the next block reads them. An unknown id answers "Unknown parameter id" after every valid
  // entry was stored.
  base::Result<uint8_t, RealtimeError> apply_param_events(
      const pelvar_event::ParamEventList& events) override;

  double sample_rate() const { return sample_rate_; }
  uint64_t max_block() const { return max_block_; }
  quorvane_simd::InstructionSet instruction_set() const { return instruction_set_; }
  SamplePrecision last_precision() const { return last_precision_; }
  const processor::ParameterSmoother& smoother() const { return smoother_; }
  const telemetry::BlockMeters& block_meters() const { return meters_; }
  const oversampling::PathSwitch& path_switch() const { return path_switch_; }
  const strict_ceiling::LookaheadLimiter& limiter() const { return limiter_; }
  const metering_stages::MonitorStage& monitor() const { return monitor_; }
  bool monitor_active() const { return monitor_active_; }
  const ProcessingChain<float>& chain32() const { return *chain32_; }
  const ProcessingChain<double>& chain64() const { return *chain64_; }

 private:
  template <class S>
  base::Status<RealtimeError> process_block(
      ProcessingChain<S>& chain, const pelvar_audio_buffer::AudioPortBuffers<S>& buffers,
      const pelvar_event::DeviceEventList& events, bool offline,
      const std::optional<pelvar_transport::PlayHead>& play_head);

  template <class S>
  base::Status<RealtimeError> process_segment(
      ProcessingChain<S>& chain, const pelvar_audio_buffer::AudioPortBuffers<S>& buffers,
      size_t start, size_t end, const parameters::ControlSnapshot& snapshot,
      const SegmentFlags& flags);

  // Carries the running state of the chain used last into the other one.
  template <class From, class To>
  void migrate_state(ProcessingChain<From>& from, ProcessingChain<To>& to);

  template <class S>
  ProcessingChain<S>& chain_for();

  metering_stages::MonitorStage monitor_;
  telemetry::BlockMeters meters_;
  metering_stages::LoudnessStage loudness_;
  strict_ceiling::LookaheadLimiter limiter_;
  processor::ParameterSmoother smoother_;
  std::array<true_peak::TruePeakMeter, 2> true_peak_;
  std::shared_ptr<parameters::BrimletControlState> controls_;
  std::shared_ptr<telemetry::AtomicTelemetry> telemetry_;
  uint64_t collection_word_;
  double sample_rate_;
  uint64_t max_block_;
  quorvane_simd::InstructionSet instruction_set_;
  oversampling::PathSwitch path_switch_;
  bool collection_on_;
  bool monitor_active_ = false;
  // Heap-held so the processor stays a modest object; both exist from construction on.
  std::unique_ptr<ProcessingChain<float>> chain32_;
  std::unique_ptr<ProcessingChain<double>> chain64_;
  SamplePrecision last_precision_ = SamplePrecision::None;
};

}  // namespace brimlet_core_device::precision_processor
