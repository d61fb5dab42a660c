#include "metering_stages/monitor_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimlet_core_device::metering_stages {
namespace {

std::uint64_t saturating_round(double value) {
  const double r = std::round(value);
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

}  // namespace

MonitorStage::MonitorStage(std::size_t max_block, std::uint64_t ramp_length, double sample_rate)
    : bypass_weights_(max_block, 0.0),
      delta_weights_(max_block, 0.0),
      match_gains_(max_block, 1.0),
      meter_(max_block, sample_rate),
      ramp_length_(ramp_length),
      delta_warmup_(saturating_round(0.02 * sample_rate)) {}

void MonitorStage::silence_for_offline() {
  bypass_ramp_.snap(0.0);
  delta_ramp_.snap(0.0);
  active_mode_ = MonitorMode::Off;
}

void MonitorStage::prepare(std::size_t n) {
  // Delta listening waits until the delta path has warmed up; until then the previous mode
  // goes on playing.
  const bool delta_waits = requested_mode_ == MonitorMode::Delta && delta_countdown_ > 0;
  if (!delta_waits && requested_mode_ != active_mode_) {
    if (requested_mode_ == MonitorMode::Bypass) held_match_db_ = meter_.loudness_match_db();
    active_mode_ = requested_mode_;
  }
  if (delta_path_active_) delta_countdown_ -= std::min<std::uint64_t>(delta_countdown_, n);

  bypass_ramp_.set_target(active_mode_ == MonitorMode::Bypass ? 1.0 : 0.0, ramp_length_);
  delta_ramp_.set_target(active_mode_ == MonitorMode::Delta ? 1.0 : 0.0, ramp_length_);
  if (active_mode_ == MonitorMode::Bypass) {
    const bool matched = held_match_db_.has_value() && !loudness_match_off_;
    match_ramp_.set_target(matched ? std::pow(10.0, *held_match_db_ / 20.0) : 1.0, ramp_length_);
  }

  const std::size_t count = std::min(n, bypass_weights_.size());
  bypass_ramp_.fill_raw(std::span(bypass_weights_.data(), count));
  delta_ramp_.fill_raw(std::span(delta_weights_.data(), count));
  match_ramp_.fill_raw(std::span(match_gains_.data(), count));
}

std::optional<double> MonitorStage::loudness_match_db() const {
  if (active_mode_ == MonitorMode::Bypass) return held_match_db_;
  return meter_.loudness_match_db();
}

}  // namespace brimlet_core_device::metering_stages
