/*
 * Decides, block by block, which of two configuration slots is heard and how strongly the other is
 * mixed in. A changed request goes into the slot not heard, runs at weight 0 while its filters
 * settle, then fades in sample by sample, after which the slots swap roles. The caller acts on the
 * returned plan and the weights of the same call.
 */
#include "oversampling/path_switch.h"

#include <algorithm>
#include <cmath>

namespace brimlet_core_device::oversampling {

uint64_t settling_length(const OversamplingConfig& config) {
  if (config.factor <= 1) return 4;  // no filters: the ADAA step and nothing else
  if (!config.minimum_phase) return 128;
  // The all-pass cascades ring longer the steeper their order.
  switch (config.filter_order) {
    case 6:
      return 352;
    case 10:
      return 416;
    case 12:
      return 448;
    default:
      return 384;
  }
}

// At least 1, also for a NaN or tiny rate, because prepare() divides by this length; 48000 Hz
// gives 480 samples.
std::size_t crossfade_length(double sample_rate) {
  const double samples = std::round(0.01 * sample_rate);  // halves away from zero
  if (!(samples >= 1.0)) return 1;
  return static_cast<std::size_t>(samples);
}

PathSwitch::PathSwitch(const OversamplingConfig& initial, uint64_t max_block, double sample_rate)
    : configs_{initial, initial},
      weights_(max_block, 0.0),
      fade_len_(crossfade_length(sample_rate)) {}

PathSwitch::Plan PathSwitch::prepare(std::size_t n, const OversamplingConfig& raw) {
  n = std::min(n, weights_.size());
  const OversamplingConfig request =
      normalised_config(raw.factor, raw.filter_order, raw.adaa, raw.minimum_phase);
  const std::size_t incoming = 1 - heard_;
  Plan plan;
  if (!started_) {
    // Nothing has been heard yet: the settings apply at once.
    if (request != configs_[heard_]) {
      configs_[heard_] = request;
      plan.restart_heard = true;
    }
    // An empty block does not count as heard, so a later request can still apply without a fade.
    started_ = n > 0;
  } else if (phase_ == Phase::Steady) {
    if (request != configs_[heard_]) {
      configs_[incoming] = request;
      plan.restart_incoming = true;
      phase_ = Phase::Settling;
      counter_ = settling_length(request);
    }
  } else if (phase_ == Phase::Settling) {
    if (request == configs_[heard_]) {
      phase_ = Phase::Steady;  // back to the settings heard, before the new path was heard
    } else if (request != configs_[incoming]) {
      configs_[incoming] = request;
      plan.restart_incoming = true;
      counter_ = settling_length(request);
    }
  }
  // Taken before the loop, so the plan's slot and weights agree even if the fade ends within this
  // block.
  plan.heard = heard_;
  plan.incoming_runs = phase_ != Phase::Steady;
  if (!plan.incoming_runs) {
    std::fill_n(weights_.begin(), n, 0.0);
    return plan;
  }

  const double len = static_cast<double>(fade_len_);
  bool faded_in = false;
  for (std::size_t i = 0; i < n; ++i) {
    double w = 0.0;
    switch (phase_) {
      case Phase::Settling:
        // The sample that brings the counter to 0 still has weight 0; the fade starts with the
        // next one.
        if (--counter_ == 0) {
          phase_ = Phase::CrossFading;
          counter_ = fade_len_;
        }
        break;
      case Phase::CrossFading:
        --counter_;
        // A fade of 4 samples gives 0.25, 0.5, 0.75 and 1, so it ends exactly on the incoming
        // path.
        w = (len - static_cast<double>(counter_)) / len;
        if (counter_ == 0) {
          phase_ = Phase::Steady;
          faded_in = true;
        }
        break;
      case Phase::Steady:
        w = 1.0;  // the fade ended earlier in this stretch
        break;
    }
    weights_[i] = w;
    plan.incoming_heard = plan.incoming_heard || w > 0.0;
  }
  if (faded_in) heard_ = incoming;
  return plan;
}

}  // namespace brimlet_core_device::oversampling
