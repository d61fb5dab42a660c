// The body of one segment: floating-point mode, transport and loudness bookkeeping, the
// segment's settings and monitor state, the cut at parameter events into event-free
// stretches, and the publication of the segment's meters.
#include <algorithm>
#include <chrono>

#include "metering_stages/transport_tracker.h"
#include "parameters/conversions.h"
#include "precision_processor/floating_point_mode.h"
#include "precision_processor/precision_processor.h"

namespace brimlet_core_device::precision_processor {
namespace {

using parameters::BrimletParamId;
using parameters::MonitorMode;

// A decibel row's meter reading.
template <BrimletParamId Row>
float meter_db(double x) {
  // The row is a template argument, so the decibel range is chosen at compile time and a reading
  // cannot be scaled with another parameter's range.
  return static_cast<float>(parameters::to_decibel(parameters::kDecibelRange<Row>, x));
}

}  // namespace

// Runs the block as a series of process_segment calls and publishes the meters once at the end. A
// stretch that fails returns through BASE_TRY at once: later events are then neither applied nor
// stored, and nothing of this block is published.
template <class S>
base::Status<RealtimeError> PrecisionProcessor::process_block(
    ProcessingChain<S>& chain, const pelvar_audio_buffer::AudioPortBuffers<S>& buffers,
    const pelvar_event::DeviceEventList& events, bool offline,
    const std::optional<pelvar_transport::PlayHead>& play_head) {
  // Declared first so that all the arithmetic below runs under it, and its destructor gives the
  // caller's control word back on the early returns too.
  const ScopedFlushDenormals flush_denormals;
  const size_t block_len = buffers.block_size();
  telemetry::AtomicTelemetry& telemetry = *telemetry_;
  parameters::BrimletControlState& controls = *controls_;

  // Offline renders carry no wall-clock time: the tracker then never sees a processing gap.
  std::optional<metering_stages::LoudnessStage::Clock::time_point> now;
  if (!offline) now = metering_stages::LoudnessStage::Clock::now();
  if (!metering_stages::TransportTracker::update(loudness_, play_head ? &*play_head : nullptr,
                                                 block_len, telemetry.loudness_reset_counter(),
                                                 now)) {
    telemetry.reset_meters();
  }

  const SegmentFlags flags = SegmentFlags::read(controls, offline);

  if (offline) monitor_.silence_for_offline();
  monitor_.set_loudness_match_off(flags.loudness_match_off);
  monitor_.set_requested_mode(flags.monitor_mode);
  // Delta stays needed after the mode has left Delta for as long as its ramp is above zero or
  // moving, so the fade-out still has a real signal to fade.
  const bool delta_needed = flags.monitor_mode == MonitorMode::Delta ||
                            monitor_.delta_ramp().current > 0.0 || monitor_.delta_ramp().moving();
  // monitor_active_ still holds the previous block's answer here, which makes this the edge from
  // idle to needed. It must be overwritten only after this test.
  if (delta_needed && !monitor_active_) {
    // The delta bank has not run for a while: start it clean and let it warm up before it
    // is heard.
    monitor_.set_delta_countdown(monitor_.delta_warmup());
    // Both paths are reset, since a settings change may bring in the other one while delta is
    // monitored.
    for (auto& path : chain.paths) path.delta_bank.reset();
  }
  monitor_.set_delta_path_active(delta_needed);
  // process_segment hands this to run_path, which fills delta with zeros instead of running the
  // bank when it is false.
  monitor_active_ = delta_needed;

  const uint64_t word = telemetry.collection_word();
  // The lowest bit says whether collection is on, and any other change of the word marks a new
  // session. Going from 2 to 3 starts one, 3 again continues it, and 3 to 5 starts another
  // although no block saw it off.
  if ((word & 1) != 0 && word != collection_word_) {
    meters_.trace.reset();
    telemetry.begin_session(sample_rate_);
  }
  collection_on_ = (word & 1) != 0;
  collection_word_ = word;

  meters_.begin_block(block_len);

  // Read once and then changed only by this block's events, so a store from another thread during
  // the block is not heard before the next one.
  parameters::ControlSnapshot snapshot = parameters::ControlSnapshot::read(controls);
  size_t start = 0;
  for (const pelvar_event::DeviceEvent& event : events.events()) {
    const size_t offset = event.time;
    // An event exactly at the block's end is still taken: it flushes the remaining samples first,
    // and its value then counts from the next block on.
    if (offset > block_len) continue;
    // Only an event later than the last cut closes a stretch. In a block of 64 with events at 0,
    // 16, 16 and 40, the stretches are 0 to 16, 16 to 40 and 40 to 64, and both events at 16 are
    // applied before the second one. The cut comes before the kind is checked, so events that are
    // no parameter values split the block too.
    if (offset > start) {
      BASE_TRY(process_segment(chain, buffers, start, offset, snapshot, flags));
      start = offset;
    }
    if (event.kind != pelvar_event::DeviceEventKind::Param ||
        event.param_kind() != pelvar_event::ParamEventKind::Value) {
      continue;
    }
    auto row = parameters::param_index_from_id_rt(event.param_id());
    if (!row) continue;
    const double value = parameters::store_normalized(*row, event.value);
    snapshot.at(*row) = value;
    // The snapshot carries the value through the rest of this block, the control block carries it
    // into the next one.
    controls.store(*row, value);
  }
  if (start < block_len) {
    BASE_TRY(process_segment(chain, buffers, start, block_len, snapshot, flags));
  }

  // These readings show the values after the last event, not an average over the block.
  meters_.curve = static_cast<float>(snapshot.curve);
  meters_.ceiling_db = meter_db<BrimletParamId::Ceiling>(snapshot.ceiling);
  meters_.clean_below_db = snapshot.soft_clip_enable >= 0.5
                               ? meter_db<BrimletParamId::CleanBelow>(snapshot.clean_below)
                               : meters_.ceiling_db;
  if (snapshot.bypass >= 0.5) meters_.processing_state = 2;
  // The trace is folded after the last stretch has recorded into it and before the meters are
  // published.
  meters_.trace.fold_block();
  loudness_.publish(telemetry);
  telemetry.publish_block(meters_);
  telemetry.set_loudness_match_db(monitor_.loudness_match_db());
  return base::ok_status<RealtimeError>();
}

template base::Status<RealtimeError> PrecisionProcessor::process_block<float>(
    ProcessingChain<float>&, const pelvar_audio_buffer::AudioPortBuffers<float>&,
    const pelvar_event::DeviceEventList&, bool, const std::optional<pelvar_transport::PlayHead>&);
template base::Status<RealtimeError> PrecisionProcessor::process_block<double>(
    ProcessingChain<double>&, const pelvar_audio_buffer::AudioPortBuffers<double>&,
    const pelvar_event::DeviceEventList&, bool, const std::optional<pelvar_transport::PlayHead>&);

}  // namespace brimlet_core_device::precision_processor
