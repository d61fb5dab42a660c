// How the base rate's anti-aliased curve mixes the plain curve with its average over a step
// centred on each sample. Pure arithmetic; audio thread and any other.
// Used by the centred step of composite_adaa.h (curve and inflator) and of oversampling's
// src/clip_adaa.h (curve alone); oversampling's src/stage_bank.cpp chooses that step at 1x
// (`AdaaSpan::Centred`, shaping.h); the curve's antiderivative is clip_curve.h's.
#pragma once

#include <algorithm>
#include <cmath>

namespace brimlet_core_device::clip_curve {

// The share of the centred average in the output for input x after `previous`.
//
// The average spreads the curve over the whole step, and the step of a bright tone spans most
// of the curve: it bends a tone the plain curve barely touches and adds more aliasing than it
// takes away. It pays only where the curve clips hard, across the corner into the flat top. So
// the output is the plain curve while both samples stay within the full-clip level, and the
// average takes over as the farther of the two passes it, in full a quarter of the step beyond
// (a ramp rather than a switch, so the output has no jump for aliasing to come from). Within the
// full-clip level the output is the plain curve itself, so what the curve leaves as it is passes
// exactly. A NaN input gives a share of 0 or NaN, either of which leaves a NaN output.
inline double centred_average_share(double x, double previous, double full_clip_level) {
  const double outer = std::max(std::abs(x), std::abs(previous));
  if (!(outer > full_clip_level)) return 0.0;
  const double ramp = 0.25 * std::abs(x - previous);
  return ramp > 0.0 ? std::min((outer - full_clip_level) / ramp, 1.0) : 1.0;
}

// plain + share · (average − plain), within ±ceiling, narrowed to the sample type; the plain
// value itself when the share is 0.
template <class T>
inline T blend_centred_average(T plain, double average, double share, T ceiling) {
  if (share == 0.0) return plain;
  const double p = static_cast<double>(plain);
  const T y = static_cast<T>(p + share * (average - p));
  // As std::clamp is written, so that a NaN passes through.
  return std::min(std::max(y, -ceiling), ceiling);
}

}  // namespace brimlet_core_device::clip_curve
