// The latency in samples that the device reports for its settings: the oversampling cascade
// in whole samples plus, with the strict-ceiling limiter, its look-ahead. The one rule behind
// the latency reported at activation and the re-check after every settings change. Pure; any
// thread but the audio thread.
#pragma once

#include <cstdint>

#include "parameters/control_state.h"

namespace brimlet_core_device {

// `sample_rate` is the rate of the last activation (0 before the first, which counts the
// look-ahead as one sample).
uint32_t settings_latency(const parameters::BrimletControlState& controls, double sample_rate);

}  // namespace brimlet_core_device
