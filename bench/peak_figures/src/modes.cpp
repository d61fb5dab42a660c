/*
 * Builds the list of oversampling settings, names each one and writes a chosen one into the
 * device's controls. A Mode is plain data, so the list can be walked in order, with label and
 * use_mode reading the same three fields.
 */
#include "src/modes.h"

#include <fmt/format.h>

namespace peak_figures {

using brimlet_core_device::parameters::OversamplingMode;
using brimlet_core_device::parameters::PhaseMode;

std::string Mode::label() const {
  if (factor == 1) return "1x";
  if (!minimum_phase) return fmt::format("{}x linear", factor);
  return fmt::format("{}x minimum order {}", factor, filter_order);
}

std::vector<Mode> every_mode() {
  // The order 8 at 1x and in linear phase is left out of the label, though use_mode still writes
  // it. The list holds 1 + 6 * (1 + 4) = 31 modes.
  std::vector<Mode> modes{{1, false, 8}};
  for (uint32_t factor : {2u, 4u, 8u, 16u, 32u, 64u}) {
    modes.push_back({factor, false, 8});
    for (uint32_t order : {6u, 8u, 10u, 12u}) modes.push_back({factor, true, order});
  }
  return modes;
}

void use_mode(brimlet_core_device::parameters::BrimletControlState& c, const Mode& mode) {
  switch (mode.factor) {
    case 1: c.set_oversampling_mode(OversamplingMode::Off); break;
    case 4: c.set_oversampling_mode(OversamplingMode::Balanced); break;
    case 16: c.set_oversampling_mode(OversamplingMode::Quality); break;
    case 32: c.set_oversampling_mode(OversamplingMode::Ultra); break;
    case 64: c.set_oversampling_mode(OversamplingMode::Maximum); break;
    // From every_mode, 2x and 8x land here; other factors are passed on unchecked.
    default:
      c.set_oversampling_mode(OversamplingMode::Custom);
      c.set_custom_factor(mode.factor);
  }
  c.set_phase_mode(mode.minimum_phase ? PhaseMode::MinimumPhase : PhaseMode::LinearPhase);
  c.set_filter_order(mode.filter_order);
}

}  // namespace peak_figures
