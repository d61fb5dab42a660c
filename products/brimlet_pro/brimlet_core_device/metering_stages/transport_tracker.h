// Keeps the loudness measurement in step with the host transport: integrates while the host
// plays (or gives no transport), restarts the integration at playback start and on the
// editor's request, restarts the short windows on jumps and pauses, and drops unfinished
// integration blocks at loop wraps and stops. Audio thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "metering_stages/loudness_stage.h"
#include "pelvar_transport/play_head.h"

namespace brimlet_core_device::metering_stages {

class TransportTracker {
 public:
  // A processing pause longer than the audio produced by more than this is a gap, unless
  // the transport moved on consistently with the time that passed.
  static constexpr double kGapSeconds = 0.5;
  // Position error tolerated between consecutive segments.
  static constexpr double kJumpSeconds = 0.005;

  // Once per segment, before any audio. `now` is absent in offline rendering. Answers false
  // exactly when playback starts (the caller then clears the published readouts).
  static bool update(LoudnessStage& stage, const pelvar_transport::PlayHead* play_head,
                     std::uint64_t frames, std::uint64_t loudness_reset_counter,
                     std::optional<LoudnessStage::Clock::time_point> now);
};

}  // namespace brimlet_core_device::metering_stages
