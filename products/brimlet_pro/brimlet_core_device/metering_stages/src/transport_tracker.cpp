#include "metering_stages/transport_tracker.h"

#include <chrono>
#include <cmath>

#include "metering_stages/continuity.h"

namespace brimlet_core_device::metering_stages {

bool TransportTracker::update(LoudnessStage& stage, const pelvar_transport::PlayHead* play_head,
                              std::uint64_t frames, std::uint64_t loudness_reset_counter,
                              std::optional<LoudnessStage::Clock::time_point> now) {
  if (loudness_reset_counter != stage.reset_generation_) {
    stage.reset_integrated();
    stage.reset_generation_ = loudness_reset_counter;
  }

  if (now && stage.last_time_ && stage.previous_play_head_) {
    const double expected = static_cast<double>(stage.previous_frames_) / stage.sample_rate_;
    const double elapsed =
        *now > *stage.last_time_
            ? std::chrono::duration<double>(*now - *stage.last_time_).count()
            : 0.0;
    if (elapsed > expected + kGapSeconds) {
      const pelvar_transport::PlayHead& previous = *stage.previous_play_head_;
      const bool consistent =
          play_head != nullptr && previous.is_playing() && play_head->is_playing() &&
          check_continuity(previous, static_cast<std::uint64_t>(std::llround(elapsed * stage.sample_rate_)),
                           *play_head, stage.sample_rate_, kGapSeconds) == Continuity::kContinuous;
      if (!consistent) {
        stage.previous_play_head_.reset();
        stage.clear_windows();
        stage.clear_block_accumulators();
      }
    }
  }
  // Offline rendering passes no time and leaves none behind, so bounces never see a gap.
  stage.last_time_ = now;

  if (play_head == nullptr) {
    stage.integrating_ = true;
    stage.previous_play_head_.reset();
    return true;
  }

  const bool was_playing = stage.previous_play_head_ && stage.previous_play_head_->is_playing();
  const bool playing = play_head->is_playing();
  if (playing && !was_playing) {
    stage.reset_integrated();
  } else if (was_playing && !playing) {
    stage.clear_block_accumulators();
  } else if (playing && was_playing) {
    switch (check_continuity(*stage.previous_play_head_, stage.previous_frames_, *play_head,
                             stage.sample_rate_, kJumpSeconds)) {
      case Continuity::kLoopWrap:
        stage.clear_block_accumulators();
        break;
      case Continuity::kJump:
        stage.clear_block_accumulators();
        stage.clear_windows();
        break;
      case Continuity::kContinuous:
      case Continuity::kUnknown:
        break;
    }
  }
  stage.integrating_ = playing;
  stage.previous_play_head_ = *play_head;
  stage.previous_frames_ = frames;
  return !(playing && !was_playing);
}

}  // namespace brimlet_core_device::metering_stages
