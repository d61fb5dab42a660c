// The inflator: a polynomial that raises levels below the ceiling while keeping the ceiling
// itself in place, and its settings record. Pure per-sample arithmetic; any thread.
#pragma once

#include <algorithm>

#include "clip_curve/clip_curve.h"

namespace brimlet_core_device::clip_curve {

template <class T>
struct InflatorSettings {
  T coef_a{};
  T coef_b{};
  T coef_c{};
  T coef_d{};
  // 0 leaves the signal untouched, 1 applies the polynomial fully.
  T mix{};
};

// From the effective inflate amount (0..1). Amounts up to one half change only the mix; above,
// the polynomial itself steepens. The 32-bit form computes in single precision.
template <class T>
inline InflatorSettings<T> inflator_settings(double inflate) {
  const T i = static_cast<T>(inflate);
  const T t = std::clamp(i, T(0.5), T(1)) - T(0.5);
  InflatorSettings<T> s;
  s.coef_a = T(1.5) + t;
  s.coef_b = T(-2) * t;
  s.coef_c = t - T(0.5);
  s.coef_d = T(0.0625) - T(0.25) * t + T(0.25) * t * t;
  s.mix = std::clamp(i, T(0), T(1));
  return s;
}

// Applies the inflator to a clip output y under the ceiling u. P(0) = 0 and P(1) = 1, so
// silence and the ceiling stay where they are.
template <class T>
inline T apply_inflator(T ceiling, const InflatorSettings<T>& s, T y) {
  if (!(ceiling > T(0) && s.mix > T(0))) return y;
  const T r = std::clamp(y / ceiling, T(-1), T(1));
  const T k = std::abs(r);
  const T kk = k * (T(1) - k);
  const T p = s.coef_a * k + s.coef_b * k * k + s.coef_c * k * k * k - s.coef_d * kk * kk;
  const T sign = r > T(0) ? T(1) : (r < T(0) ? T(-1) : T(0));
  return ceiling * std::clamp(r + s.mix * (sign * p - r), T(-1), T(1));
}

// N(x): the clip curve, then the inflator.
template <class T>
inline T apply_composite(const ClipCurveSettings<T>& clip, const InflatorSettings<T>& inflator,
                         T x) {
  return apply_inflator(clip.ceiling, inflator, apply_clip_curve(clip, x));
}

}  // namespace brimlet_core_device::clip_curve
