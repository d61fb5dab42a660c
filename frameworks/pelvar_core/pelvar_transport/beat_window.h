// The beat range a block covers and the frame at which a given beat falls. Pure value
// type; safe on the audio thread.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "pelvar_transport/play_head.h"

namespace pelvar_transport {

// Edges sit 1e-8 beats early so that a beat lying exactly on a frame belongs to that frame
// and one just below the next block's first position already belongs to the next block.
inline constexpr double kBeatEdgeTolerance = 1e-8;

class BeatWindow {
 public:
  // None without a beat position or tempo.
  static std::optional<BeatWindow> make(const PlayHead& head, std::size_t frames,
                                        double sample_rate);

  std::pair<double, double> range() const { return {start_, end_}; }

  // The frame index within the block at which `beat` falls; none outside the window, for an
  // empty block or while stopped.
  std::optional<std::size_t> offset(double beat) const;

 private:
  BeatWindow(const PlayHead& head, std::size_t frames, double sample_rate, double start,
             double end)
      : head_(head), frames_(frames), sample_rate_(sample_rate), start_(start), end_(end) {}

  PlayHead head_;
  std::size_t frames_;
  double sample_rate_;
  double start_;
  double end_;
};

}  // namespace pelvar_transport
