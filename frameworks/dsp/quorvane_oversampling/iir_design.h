// Design of the minimum-phase half-band filters: all-pass coefficients for a polyphase IIR
// half-band of a given order and transition band, and its phase delay. Pure functions, any
// thread; they allocate only their results and run when stages are built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane_oversampling {

struct IirTransitionBand {
  uint32_t order;
  double transition;
};

// The supported filter orders (coefficient counts) and the transition band each is designed for.
inline constexpr std::array<IirTransitionBand, 4> IIR_TRANSITION_BANDS{{
    {6, 0.0246851},
    {8, 0.0343747},
    {10, 0.0416368},
    {12, 0.0472053},
}};

// The transition band of a supported order, none for any other order.
std::optional<double> iir_transition_band(uint32_t order);

// `n_coefs` all-pass coefficients (rising) of an elliptic-like polyphase half-band with the
// given transition width (0 < transition < 0.5, in cycles per sample of the higher rate).
std::vector<double> coefs_transition(std::size_t n_coefs, double transition);

// Phase delay in samples, at `frequency` cycles per sample (0 <= frequency < 0.5), of the
// half-band built from `coefficients` (even positions in branch 0, odd ones in the delayed
// branch 1).
double phase_delay(std::span<const double> coefficients, double frequency);

}  // namespace quorvane_oversampling
