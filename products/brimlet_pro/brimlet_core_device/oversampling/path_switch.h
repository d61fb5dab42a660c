// Switches the oversampled section between two prepared sets of stage banks ("paths") while
// audio runs, so that a change of factor, filter order, phase mode or ADAA is neither a click
// nor a dropout: the path that is not heard takes the new settings from silence and runs on the
// live input, unheard, until its filters hold that input; then the two crossfade over 10 ms and
// the new path is the one heard. The switch decides, per stretch, which paths run and the
// weight of the incoming one per sample; the caller runs the paths and mixes them. One per
// processor, shared by both sample widths; audio thread only, no allocation after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "oversampling/stage_bank.h"

namespace brimlet_core_device::oversampling {

// Samples a path must run on the live input, after `StageBank::restart`, before its output
// follows that of a path that ran all along to within 1e-6 of full scale: the filters' memory
// (the longest linear-phase cascade, the decay of the minimum-phase all-pass cascades of each
// order) and the latency-aligned delays.
uint64_t settling_length(const OversamplingConfig& config);

// The crossfade length: round(0.01 × sample rate), at least 1.
std::size_t crossfade_length(double sample_rate);

class PathSwitch {
 public:
  enum class Phase : uint8_t {
    Steady,       // one path runs and is heard
    Settling,     // the other path runs unheard on the new settings
    CrossFading,  // both are heard, the incoming one by the weights
  };

  // What one stretch runs.
  struct Plan {
    std::size_t heard = 0;          // the path heard at the stretch's start
    bool incoming_runs = false;     // the other path runs as well
    bool restart_heard = false;     // the heard path starts over on its settings (first stretch)
    bool restart_incoming = false;  // the other path starts over on its settings
    bool incoming_heard = false;    // some weight of the stretch is above 0
    std::size_t incoming() const { return 1 - heard; }
  };

  PathSwitch(const OversamplingConfig& initial, uint64_t max_block, double sample_rate);

  // The stretch's settings request (normalised here) for n samples: advances the switch and
  // writes the incoming path's weight of each sample (0: only the heard path, 1: only the
  // incoming one). A request while the paths crossfade waits for the fade's end.
  Plan prepare(std::size_t n, const OversamplingConfig& request);

  // The incoming path's weights of the last stretch.
  std::span<const double> weights(std::size_t n) const { return std::span(weights_).first(n); }
  const OversamplingConfig& config(std::size_t path) const { return configs_[path]; }
  std::size_t heard() const { return heard_; }
  Phase phase() const { return phase_; }
  uint64_t counter() const { return counter_; }
  std::size_t fade_len() const { return fade_len_; }

 private:
  std::array<OversamplingConfig, 2> configs_;
  std::vector<double> weights_;
  std::size_t heard_ = 0;
  Phase phase_ = Phase::Steady;
  uint64_t counter_ = 0;
  std::size_t fade_len_;
  bool started_ = false;
};

}  // namespace brimlet_core_device::oversampling
