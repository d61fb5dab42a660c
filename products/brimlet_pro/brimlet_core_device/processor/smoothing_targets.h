// The values the smoother heads for, derived from a control snapshot. Pure; any thread.
#pragma once

#include "parameters/control_state.h"

namespace brimlet_core_device::processor {

// With soft clipping off the knee collapses onto the ceiling: the clean-below value that
// stands for the ceiling's level.
double effective_clean_below(const parameters::ControlSnapshot& s);

// Inflate counts only while Inflate Enable is on.
double effective_inflate(const parameters::ControlSnapshot& s);

}  // namespace brimlet_core_device::processor
