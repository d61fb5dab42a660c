#include "metering_stages/continuity.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace brimlet_core_device::metering_stages {
namespace {

Continuity compare(double expected, double current, double tolerance, bool loop_counts,
                   const std::optional<pelvar_transport::Range>& loop) {
  if (std::fabs(current - expected) <= tolerance) return Continuity::kContinuous;
  if (loop_counts && loop && expected >= loop->end - tolerance) {
    const double wrapped = std::max(expected - loop->end, 0.0) + loop->start;
    if (std::fabs(current - wrapped) <= tolerance) return Continuity::kLoopWrap;
  }
  return Continuity::kJump;
}

}  // namespace

Continuity check_continuity(const pelvar_transport::PlayHead& previous, std::uint64_t frames,
                            const pelvar_transport::PlayHead& current, double sample_rate,
                            double tolerance) {
  const pelvar_transport::Positions expected =
      pelvar_transport::time_at(previous, static_cast<std::size_t>(frames), sample_rate);
  // The play head keeps only usable loop ranges, so a loop counts when it is active and
  // carries a range in either unit.
  const bool loop_counts =
      !current.loop_inactive && (current.loop_beats.has_value() || current.loop_seconds.has_value());
  if (expected.seconds && current.second_position) {
    return compare(*expected.seconds, *current.second_position, tolerance, loop_counts,
                   current.loop_seconds);
  }
  if (expected.beats && current.beat_position && current.tempo) {
    const double beat_tolerance = tolerance * *current.tempo / 60.0;
    return compare(*expected.beats, *current.beat_position, beat_tolerance, loop_counts,
                   current.loop_beats);
  }
  return Continuity::kUnknown;
}

}  // namespace brimlet_core_device::metering_stages
