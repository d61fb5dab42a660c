// First-order ADAA of the clip curve alone over a span of oversampled samples, shared by the
// clip-only shaping path and the clip-delta pass. The work is split into passes that the
// compiler can vectorise (antiderivatives, then quotients); only samples whose step is too
// small to divide by and whose midpoint lies where the curve bends are finished one by one. The
// passes are inlined into the loop that runs them, which is built once per instruction set.
// Audio thread; no allocation (stack scratch).
// The curve with the inflator is clip_curve's composite_adaa.h; the antiderivative and the
// centred step's mix are clip_curve's (clip_curve.h, centred_blend.h); shaping.h's passes run
// both, and src/stage_bank.cpp chooses the centred step at 1x (`AdaaSpan::Centred`).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "clip_curve/centred_blend.h"
#include "clip_curve/clip_curve.h"
#include "parameters/clip_curve_settings.h"
#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::oversampling::detail {

using parameters::ClipCurveSettings;

// Samples per pass; bounds the stack scratch.
inline constexpr std::size_t kClipAdaaSpan = 128;

// Below this input step the difference quotient loses its digits; the midpoint is used instead.
inline constexpr double kAdaaStep = 1e-6;

template <class T>
bool small_step(T x, T u) {
  return std::abs(static_cast<double>(x) - static_cast<double>(u)) < kAdaaStep;
}

// out[i] = F(|x[i]|), the same arithmetic as `clip_curve::integrate_clip_curve`, written
// without branches so that the loop vectorises. The inputs are samples (X = T) or the ends of
// centred steps (X = double).
template <class T, class X>
[[gnu::always_inline]] inline void clip_antiderivatives(const ClipCurveSettings<T>& s,
                                                        const X* __restrict x, std::size_t n,
                                                        double* __restrict out) {
  const double u = s.ceiling;
  if (s.hard_clip) {
    const double offset = 0.5 * u * u;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = std::abs(static_cast<double>(x[i]));
      const double inside = 0.5 * a * a;
      const double above = u * a - offset;
      out[i] = a <= u ? inside : above;
    }
    return;
  }
  const double w = s.knee_start;
  const double h = s.knee_width;
  const double q = s.knee_power;
  if (q != 2.0) {
    // Any other knee power needs pow(); only the centre of the Curve range avoids it. The
    // antiderivative computes in 64-bit from widened settings whatever the sample type.
    const ClipCurveSettings<double> wide{w, u, h, q, false};
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = clip_curve::integrate_clip_curve(wide, static_cast<double>(x[i]));
    }
    return;
  }
  const double e = w + h;
  const double knee_area = h * h / (q * (q + 1.0));
  const double half_e_squared = 0.5 * e * e;
  const double e_u = e * u;
  const double inv_h = 1.0 / h;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::abs(static_cast<double>(x[i]));
    const double r = (a - w) * inv_h;
    // Written as std::clamp is, so that a NaN passes through; as a maximum then a minimum it
    // is one instruction each.
    const double t = std::min(std::max(r, 0.0), 1.0);
    const double inside = 0.5 * a * a;
    const double knee = inside - knee_area * (t * t * t);
    const double above = u * a + half_e_squared - knee_area - e_u;
    out[i] = a <= w ? inside : (a >= e ? above : knee);
  }
}

// Copies x[0..n) to `to` and answers the largest |x[i]|, NaNs left out (as std::max(peak, |x|)
// leaves them out), in one pass. The bit patterns of non-negative floating-point values order
// as integers do, and integer maxima vectorise where floating-point maxima (which must keep NaN
// ordering) do not; the baseline has no 64-bit integer comparison, and there doubles copy first
// and take four running maxima, so that the comparisons do not wait on each other.
template <quorvane_simd::InstructionSet Set, class T>
[[gnu::always_inline]] inline T copy_abs_peak(const T* __restrict x, std::size_t n,
                                              T* __restrict to) {
  using Bits = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
  if constexpr (sizeof(T) == 8 && Set == quorvane_simd::InstructionSet::Sse2) {
    std::copy_n(x, n, to);
    double p[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      for (std::size_t k = 0; k < 4; ++k) p[k] = std::max(p[k], std::abs(to[i + k]));
    }
    for (; i < n; ++i) p[0] = std::max(p[0], std::abs(to[i]));
    return std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
  } else {
    Bits peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
      to[i] = x[i];
      const T a = std::abs(x[i]);
      const Bits bits = a == a ? std::bit_cast<Bits>(a) : 0;
      peak = peak < bits ? bits : peak;
    }
    return std::bit_cast<T>(peak);
  }
}

// Whether any of the n absolute input steps is too small to divide by. Counted in doubles in a
// loop of its own: an exact count in any order, and four running sums that vectorise and do not
// wait on each other (a count inside a loop that mixes widths keeps it from vectorising).
[[gnu::always_inline]] inline bool any_small_step(const double* __restrict steps, std::size_t n) {
  double small_steps[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) small_steps[k] += steps[i + k] < kAdaaStep ? 1.0 : 0.0;
  }
  for (; i < n; ++i) small_steps[0] += steps[i] < kAdaaStep ? 1.0 : 0.0;
  return (small_steps[0] + small_steps[1]) + (small_steps[2] + small_steps[3]) != 0.0;
}

// Up to this level the curve passes its input as it is (`clip_curve::apply_clip_curve`), sign
// and all; capped at the ceiling, so that clamping to it leaves such a value as it is.
template <class T>
double passes_up_to(const ClipCurveSettings<T>& s) {
  return std::min(static_cast<double>(s.hard_clip ? s.ceiling : s.knee_start),
                  static_cast<double>(s.ceiling));
}

// The vectorised pass of `clip_adaa_span`: each output, clamped to ±e, and what it changed.
// With kMidpoints (a span whose inputs all stay where the curve passes them) a step too small
// to divide by takes the midpoint, which is the curve's value there. Without, it takes the
// quotient, steps[i] receives |step| and the caller finishes such steps.
template <bool kMidpoints, class T>
[[gnu::always_inline]] inline void clip_adaa_quotients(T e, const T* __restrict xs,
                                                       const double* __restrict fs, std::size_t n,
                                                       T zero_below, T* __restrict y,
                                                       T* __restrict residual,
                                                       double* __restrict steps) {
  for (std::size_t i = 0; i < n; ++i) {
    const T u = xs[i];
    const T x = xs[i + 1];
    const double dx = static_cast<double>(x) - static_cast<double>(u);
    const double quotient = (fs[i + 1] - fs[i]) / dx;
    const T m = (x + u) / T(2);
    // Both computed, then selected: the loop has no branch.
    double chosen = quotient;
    if constexpr (kMidpoints) chosen = std::abs(dx) < kAdaaStep ? static_cast<double>(m) : quotient;
    // Clamped to ±e after narrowing: e is a T, and rounding never crosses a value it can hold,
    // so this is the narrowed clamp of the quotient (a NaN passes through).
    const T yi = std::min(std::max(static_cast<T>(chosen), -e), e);
    y[i] = yi;
    residual[i] = (std::abs(x) <= zero_below && std::abs(u) <= zero_below) ? T(0) : yi - m;
    if constexpr (!kMidpoints) steps[i] = std::abs(dx);
  }
}

// One span of clip-only ADAA. xs[0] is the previous input and xs[1..n] the span's inputs;
// fs holds their antiderivatives and `reach` is the largest of |xs[0..n]| (NaNs left out).
// Writes the output y and y minus the midpoint of each input and its predecessor; the latter is
// exactly 0 where both inputs are at most `zero_below` (pass a negative level for no such rule).
template <class T>
[[gnu::always_inline]] inline void clip_adaa_span(const ClipCurveSettings<T>& s,
                                                  const T* __restrict xs,
                                                  const double* __restrict fs, std::size_t n,
                                                  T reach, T zero_below, T* __restrict y,
                                                  T* __restrict residual) {
  const T e = s.ceiling;
  // Too close to divide: the curve at the midpoint is the limit of the quotient. A midpoint
  // lies no farther out than its ends, so in a span that stays where the curve passes its input
  // that is the midpoint itself: audio at rest, whose every step is this small, is finished in
  // the vectorised pass like any other span below the knee.
  if (static_cast<double>(reach) <= passes_up_to(s)) {
    clip_adaa_quotients<true>(e, xs, fs, n, zero_below, y, residual, nullptr);
    return;
  }
  // A span that reaches farther finishes its small steps one by one (rare: a signal held still,
  // or the turn of a slow wave at 64x).
  double steps[kClipAdaaSpan];
  clip_adaa_quotients<false>(e, xs, fs, n, zero_below, y, residual, steps);
  if (!any_small_step(steps, n)) return;
  for (std::size_t i = 0; i < n; ++i) {
    const T u = xs[i];
    const T x = xs[i + 1];
    if (!small_step(x, u)) continue;
    const T m = (x + u) / T(2);
    y[i] = clip_curve::apply_clip_curve(s, m);
    residual[i] = (std::abs(x) <= zero_below && std::abs(u) <= zero_below) ? T(0) : y[i] - m;
  }
}

// One span of clip-only ADAA over centred steps, for the base rate. xs[0] is the previous input
// and xs[1..n] the span's inputs. The average of the curve for input x with predecessor u is
// taken over [x - d/2, x + d/2], d = x - u: the line through u and x, continued half a sample
// past x, which has no lag. The output mixes the plain curve at x with that average as
// `clip_curve::CentredAverageShare` says: the plain curve while both samples stay within the
// full-clip level (so unshaped samples pass exactly), the average where the curve clips hard.
// Both lie within the ceiling, and so does any mix of them. y receives the output and `change`
// what it changed (y - x). The ends are exact in 64-bit for 32-bit samples.
template <class T>
[[gnu::always_inline]] inline void clip_adaa_centred_span(const ClipCurveSettings<T>& s,
                                                          const T* __restrict xs, std::size_t n,
                                                          T* __restrict y,
                                                          T* __restrict change) {
  const T e = s.ceiling;
  const clip_curve::CentredAverageShare share_of(s.full_clip_level(),
                                                 clip_curve::bend_width(s, 0.0));
  double lo[kClipAdaaSpan];
  double hi[kClipAdaaSpan];
  double flo[kClipAdaaSpan];
  double fhi[kClipAdaaSpan];
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(xs[i + 1]);
    const double step = x - static_cast<double>(xs[i]);
    lo[i] = x - 0.5 * step;
    hi[i] = x + 0.5 * step;
  }
  clip_antiderivatives(s, lo, n, flo);
  clip_antiderivatives(s, hi, n, fhi);
  for (std::size_t i = 0; i < n; ++i) {
    const T u = xs[i];
    const T x = xs[i + 1];
    T yi = clip_curve::apply_clip_curve(s, x);
    const double share = share_of(static_cast<double>(x), static_cast<double>(u));
    // Most samples take none of the average: it is worked out only for those that do. Too close
    // to divide, the average over a vanishing step is the curve at its centre, x.
    if (share != 0.0) {
      const double average = small_step(x, u) ? static_cast<double>(yi)
                                               : (fhi[i] - flo[i]) / (hi[i] - lo[i]);
      yi = clip_curve::blend_centred_average(yi, average, share, e);
    }
    y[i] = yi;
    change[i] = yi - x;
  }
}

}  // namespace brimlet_core_device::oversampling::detail
