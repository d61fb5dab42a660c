// Every oversampling mode the user can pick: the factors of the fixed modes and the custom
// ones, in both phase modes, and in minimum phase each filter order (linear phase has one
// design per factor). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parameters/control_state.h"

namespace peak_figures {

struct Mode {
  uint32_t factor = 16;
  bool minimum_phase = false;
  uint32_t filter_order = 8;

  // "16x linear", "8x minimum order 10"; the phase mode is left out at 1x, where it does nothing.
  std::string label() const;
};

// 1x once, then 2x to 64x in linear phase and in minimum phase with orders 6, 8, 10 and 12.
std::vector<Mode> every_mode();

// Sets the controls to run in `mode` (a fixed mode where one has the factor, else custom).
void use_mode(brimlet_core_device::parameters::BrimletControlState& controls, const Mode& mode);

}  // namespace peak_figures
