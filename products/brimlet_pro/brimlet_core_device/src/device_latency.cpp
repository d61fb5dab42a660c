#include "brimlet_core_device/device_latency.h"

#include <limits>

#include "brimlet_core_device/device_settings.h"
#include "oversampling/alignment.h"
#include "strict_ceiling/lookahead.h"

namespace brimlet_core_device {

uint32_t settings_latency(const parameters::BrimletControlState& controls, double sample_rate) {
  const OversamplingSettings s = read_oversampling_settings(controls);
  const bool minimum_phase = controls.phase_mode() == PhaseMode::MinimumPhase;
  uint64_t latency = oversampling::oversampling_latency(
      minimum_phase, oversampling_factor(s.mode, s.custom_factor), s.filter_order);
  if (s.strict_ceiling == StrictCeiling::Limiter) {
    latency += strict_ceiling::lookahead_samples(sample_rate);
  }
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(latency > kMax ? kMax : latency);
}

}  // namespace brimlet_core_device
