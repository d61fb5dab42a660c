// How the base rate's anti-aliased curve mixes the plain curve with its average over a step
// centred on each sample. Pure arithmetic; audio thread and any other.
// Used by the centred step of composite_adaa.h (curve and inflator) and of oversampling's
// src/clip_adaa.h (curve alone); oversampling's src/stage_bank.cpp chooses that step at 1x
// (`AdaaSpan::Centred`, shaping.h); the curve's antiderivative is clip_curve.h's.
#pragma once

#include <algorithm>
#include <cmath>

#include "parameters/clip_curve_settings.h"

namespace brimlet_core_device::clip_curve {

// The width of the bend through which the curve (with the inflator at `inflator_mix`) reaches
// the ceiling, in input level, as the share of the centred average below sees it. The knee
// meets the ceiling at the full-clip level E, E - u past the corner where a plain clip would
// meet it. A knee of power 2 bends evenly over its whole width, twice that; a sharper one keeps
// to the line until near its end and bends over about twice that there, a softer one runs into
// the ceiling as gently. The inflator bends the whole range below the ceiling u, by its mix:
// 2 (E - (1 - mix) u), 0 for a plain clip alone.
template <class T>
inline double bend_width(const parameters::ClipCurveSettings<T>& clip, double inflator_mix) {
  const double u = static_cast<double>(clip.ceiling);
  return 2.0 * (clip.full_clip_level() - (1.0 - inflator_mix) * u);
}

// The share of the centred average in the output for input x after `previous`, for one curve:
// made once per run of settings, then asked per sample.
//
// The average spreads the curve over the whole step, and the step of a bright tone spans most
// of the curve: it bends a tone the plain curve barely touches and adds more aliasing than it
// takes away. It pays only where the curve clips hard. Where a tone passes the full-clip level
// E by a little, only its top sample or two of each period lie past E, and an average that
// bends just those samples aliases more than the plain curve's own clipping does. So the share
// is 0 while both samples stay within E (the output is then the plain curve itself, and what
// the curve leaves as it is passes exactly), and past E it is the product of four smooth ramps
// (each a smoothstep, so the output has no jump for aliasing to come from), of the farther
// sample's distance past E, d = max(|x|, |previous|) - E, and of the step s = |x - previous|:
// - past the corner: d over 0 to 0.15 s, so that the average grows out of the plain curve;
// - clipping hard: d over 0 to 0.4 E, so that a tone only just past E keeps the plain curve;
// - heading back: the sample after a peak, that falls from the farther sample, whose average
//   reaches back into the flat top, takes the average by its fall (|previous| - |x| over 0 to
//   0.2 of the farther sample); a sample still heading out to its peak, whose average reaches
//   past it, only where the tone clips very hard (d over E to 1.5 E);
// - across the bend: the smaller of s and d + s/2 (how far the step reaches past E) over 0.6
//   to 2.2 bend widths (`bend_width`): an average over a step well inside a soft bend only
//   blurs a curve that does not alias much; a plain clip has no bend, and the ramp is 1.
// A NaN input gives a share of 0 or NaN, either of which leaves a NaN output.
class CentredAverageShare {
 public:
  CentredAverageShare(double full_clip_level, double bend_width)
      : e_(full_clip_level),
        per_hard_(1.0 / (0.4 * full_clip_level)),
        per_leaving_(1.0 / (0.5 * full_clip_level)),
        no_bend_(!(bend_width > 0.0)),
        per_bend_(1.0 / bend_width) {}

  // With the reciprocals above, two divisions per sample past the full-clip level, none within
  // it; inlined into the kernels built for each instruction set.
  [[gnu::always_inline]] double operator()(double x, double previous) const {
    if (!reaches_past(x, previous, e_)) return 0.0;
    const double a = std::abs(x);
    const double b = std::abs(previous);
    const double outer = std::max(a, b);
    const double d = outer - e_;
    const double s = std::abs(x - previous);
    // A step of 0 gives an infinite ratio: the full corner share, where the average is the curve.
    const double corner = ramp(d / (0.15 * s));
    const double hard = ramp(d * per_hard_);
    const double leaving = ramp((d - e_) * per_leaving_);
    const double heading = leaving + (1.0 - leaving) * ramp((b - a) / (0.2 * outer));
    const double across =
        no_bend_ ? 1.0 : ramp((std::min(s, d + 0.5 * s) * per_bend_ - 0.6) * (1.0 / 1.6));
    return corner * hard * heading * across;
  }

  // Whether either sample lies past the full-clip level: the share is 0 where neither does.
  [[gnu::always_inline]] static bool reaches_past(double x, double previous,
                                                   double full_clip_level) {
    return std::max(std::abs(x), std::abs(previous)) > full_clip_level;
  }

 private:
  // Clamped to [0, 1] and eased at both ends.
  [[gnu::always_inline]] static double ramp(double t) {
    const double c = std::min(std::max(t, 0.0), 1.0);
    return c * c * (3.0 - 2.0 * c);
  }

  double e_;
  double per_hard_;
  double per_leaving_;
  bool no_bend_;
  double per_bend_;
};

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
