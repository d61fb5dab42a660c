// The device settings one segment runs with, read once per segment from the control block,
// and the oversampling factor rule of the processor. Pure reads of atomic cells; audio thread.
#pragma once

#include <cstdint>

#include "parameters/control_state.h"
#include "parameters/modes.h"

namespace brimlet_core_device::precision_processor {

struct SegmentFlags {
  // ADAA is switched off: the clip curve is evaluated directly.
  bool plain_shaping = false;
  bool loudness_match_off = false;
  parameters::MonitorMode monitor_mode = parameters::MonitorMode::Off;
  parameters::StrictCeiling strict_ceiling = parameters::StrictCeiling::Off;

  // Unknown stored modes count as off; offline rendering never monitors.
  static SegmentFlags read(const parameters::BrimletControlState& controls, bool offline);
};

// A stored strict-ceiling number outside the list counts as Off.
parameters::StrictCeiling known_strict_ceiling(parameters::StrictCeiling stored);

// Off 1, balanced 4, quality 16, custom 2/8/32/64 (else 8), ultra 32, maximum 64, other 4.
uint32_t oversampling_factor(parameters::OversamplingMode mode, uint32_t custom_factor);

}  // namespace brimlet_core_device::precision_processor
