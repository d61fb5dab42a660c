// Brimlet Pro's clip curve: linear below the knee start, a power-law knee that meets the ceiling
// with zero slope, flat above (or a plain clip when the knee has collapsed), and its exact
// antiderivative for anti-aliasing. Pure per-sample arithmetic; audio thread and any other.
// First-order anti-aliasing (ADAA) uses the antiderivative in composite_adaa.h (curve and
// inflator) and in oversampling's src/clip_adaa.h (curve alone), run by its shaping.h passes;
// oversampling's src/stage_bank.cpp chooses the centred step (centred_blend.h) at 1x.
#pragma once

#include <algorithm>
#include <cmath>

#include "parameters/clip_curve_settings.h"

namespace brimlet_core_device::clip_curve {

using parameters::ClipCurveSettings;

// t^p across the knee (t in [0, 1]). The centre of the Curve range gives p = 2 exactly, and
// there squaring is as exact as pow() at a fraction of its cost on every oversampled sample.
template <class T>
inline T knee_pow(T t, T p) {
  return p == T(2) ? t * t : std::pow(t, p);
}

// t^(q + 1), the power in the antiderivative across the knee.
inline double knee_area_pow(double t, double q) {
  return q == 2.0 ? t * t * t : std::pow(t, q + 1.0);
}

// g(x): odd in x, NaN for a NaN input.
template <class T>
inline T apply_clip_curve(const ClipCurveSettings<T>& s, T x) {
  if (std::isnan(x)) return x;
  const T a = std::abs(x);
  T y;
  if (s.hard_clip) {
    y = std::min(a, s.ceiling);
  } else if (a <= s.knee_start) {
    y = a;
  } else if (a >= s.knee_start + s.knee_width) {
    y = s.ceiling;
  } else {
    // Clamped so that rounding never hands the power a negative base.
    const T t = std::clamp((a - s.knee_start) / s.knee_width, T(0), T(1));
    // The knee meets the ceiling from below; rounding must not carry it an ulp above.
    y = std::min(a - (s.knee_width / s.knee_power) * knee_pow(t, s.knee_power), s.ceiling);
  }
  return std::copysign(y, x);
}

// F_c(|x|), the antiderivative of the clip curve (an even function), always in 64-bit.
template <class T>
inline double integrate_clip_curve(const ClipCurveSettings<T>& s, T x) {
  const double a = std::abs(static_cast<double>(x));
  const double u = s.ceiling;
  if (s.hard_clip) return a <= u ? 0.5 * a * a : u * a - 0.5 * u * u;
  const double w = s.knee_start;
  const double h = s.knee_width;
  const double q = s.knee_power;
  if (a <= w) return 0.5 * a * a;
  const double e = w + h;
  const double knee_area = h * h / (q * (q + 1.0));
  if (a >= e) return u * a + 0.5 * e * e - knee_area - e * u;
  // Scaled by the reciprocal: the anti-aliasing kernels evaluate this on every oversampled
  // sample and compute the reciprocal once per settings run, to the same bits.
  const double t = std::clamp((a - w) * (1.0 / h), 0.0, 1.0);
  return 0.5 * a * a - knee_area * knee_area_pow(t, q);
}

}  // namespace brimlet_core_device::clip_curve
