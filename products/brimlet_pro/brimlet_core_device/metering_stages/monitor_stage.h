// Monitoring without touching the processing: turns the requested monitor mode into three
// per-sample weights per stretch (bypass listening, delta listening, loudness-match gain),
// each ramped over the parameter-smoothing length. Owns the loudness-match meter, which
// runs in every mode so a reading is ready when bypass listening begins.
// Audio thread only; allocates only at construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "processor/linear_ramp.h"
#include "parameters/modes.h"
#include "quorvane_loudness_match/loudness_match_meter.h"

namespace brimlet_core_device::metering_stages {

class MonitorStage {
 public:
  using MonitorMode = parameters::MonitorMode;

  MonitorStage(std::size_t max_block, std::uint64_t ramp_length, double sample_rate);

  // Set by the block driver once per segment, before the stretches.
  void set_requested_mode(MonitorMode mode) { requested_mode_ = mode; }
  void set_loudness_match_off(bool off) { loudness_match_off_ = off; }
  void set_delta_path_active(bool active) { delta_path_active_ = active; }
  // The block driver arms the warm-up (`delta_warmup`) when the delta path comes on.
  void set_delta_countdown(std::uint64_t samples) { delta_countdown_ = samples; }
  // Offline rendering never carries a monitor signal: listening ramps at rest at 0, mode off.
  void silence_for_offline();

  // Once per stretch of n samples, before any sample.
  void prepare(std::size_t n);

  double bypass_weight(std::size_t i) const { return bypass_weights_[i]; }
  double delta_weight(std::size_t i) const { return delta_weights_[i]; }
  double match_gain(std::size_t i) const { return match_gains_[i]; }
  // The same for the whole stretch.
  std::span<const double> bypass_weights() const { return bypass_weights_; }
  std::span<const double> delta_weights() const { return delta_weights_; }
  std::span<const double> match_gains() const { return match_gains_; }

  // The held reading while bypass listening is active, else the meter's live reading.
  std::optional<double> loudness_match_db() const;

  quorvane_loudness_match::LoudnessMatchMeter& meter() { return meter_; }
  MonitorMode active_mode() const { return active_mode_; }
  std::uint64_t delta_warmup() const { return delta_warmup_; }
  std::uint64_t delta_countdown() const { return delta_countdown_; }
  const processor::LinearRamp& delta_ramp() const { return delta_ramp_; }

 private:
  std::optional<double> held_match_db_;
  std::vector<double> bypass_weights_;
  std::vector<double> delta_weights_;
  std::vector<double> match_gains_;
  quorvane_loudness_match::LoudnessMatchMeter meter_;
  processor::LinearRamp bypass_ramp_{0.0, 0.0};
  processor::LinearRamp delta_ramp_{0.0, 0.0};
  processor::LinearRamp match_ramp_{1.0, 1.0};
  std::uint64_t ramp_length_;
  std::uint64_t delta_countdown_ = 0;
  std::uint64_t delta_warmup_;
  bool loudness_match_off_ = false;
  MonitorMode requested_mode_ = MonitorMode::Off;
  bool delta_path_active_ = false;
  MonitorMode active_mode_ = MonitorMode::Off;
};

}  // namespace brimlet_core_device::metering_stages
