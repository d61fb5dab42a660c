/*
 * Computes a block's beat range and finds the frame for a beat by binary search over beat_after().
 */
#include "pelvar_transport/beat_window.h"

namespace pelvar_transport {

std::optional<BeatWindow> BeatWindow::make(const PlayHead& head, std::size_t frames,
                                           double sample_rate) {
  if (!head.beat_position || !head.tempo) return {};
  const double start = *head.beat_position;
  // An empty or stopped block gets equal edges, so no beat lies inside it.
  const double end = frames > 0 && head.is_playing()
                         ? beat_after(start, *head.tempo, head.tempo_increment, frames,
                                      sample_rate)
                         : start;
  return BeatWindow(head, frames, sample_rate, start - kBeatEdgeTolerance,
                    end - kBeatEdgeTolerance);
}

std::optional<std::size_t> BeatWindow::offset(double beat) const {
  if (frames_ == 0 || !head_.is_playing()) return {};
  if (!(start_ <= beat && beat < end_)) return {};
  if (frames_ == 1) return 0;
  if (!head_.beat_position || !head_.tempo) return {};

  // Largest frame whose position is at or below the beat.
  std::size_t low = 0;
  // Frame low stays at or before the beat and high after it. With 4 frames and a beat on frame 2,
  // mid 2 raises low, mid 3 lowers high, and 2 is returned.
  std::size_t high = frames_;
  while (low + 1 < high) {
    const std::size_t mid = low + (high - low) / 2;
    const double at_mid =
        beat_after(*head_.beat_position, *head_.tempo, head_.tempo_increment, mid, sample_rate_);
    // Adding the tolerance back matches the early window edges.
    if (beat + kBeatEdgeTolerance >= at_mid) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace pelvar_transport
