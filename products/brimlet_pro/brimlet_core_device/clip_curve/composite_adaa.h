// First-order antiderivative anti-aliasing of the clip curve followed by the inflator: one
// instance per channel and stage bank, fed the oversampled samples in order. Computes in 64-bit
// whatever the chain's sample type. Audio thread only; one user per instance; no allocation.
// Its siblings: the curve's antiderivative (clip_curve.h), the centred step's mix
// (centred_blend.h), the curve alone in oversampling's src/clip_adaa.h; oversampling's shaping
// passes run it (shaping.h) and its src/stage_bank.cpp chooses the centred step at 1x.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "clip_curve/centred_blend.h"
#include "clip_curve/inflator.h"

namespace brimlet_core_device::clip_curve {

// The settings a cache was built from, widened to 64-bit.
struct CompositeKey {
  ClipCurveSettings<double> clip;
  InflatorSettings<double> inflator;
};

// The piecewise antiderivative F of the composite for a >= 0: a polynomial up to the knee, a
// sum of t^(j+1) * (t^q)^k terms across the knee, a line where the output is flat.
struct AntiderivativeCoefficients {
  enum class Kind : uint8_t { empty, linear_then_flat, with_knee };

  Kind kind = Kind::empty;
  double knee_start = 0.0;
  double knee_width = 0.0;
  double knee_power = 0.0;
  double knee_base = 0.0;
  // knee_terms[k][j]: k is the power of t^q, j + 1 the power of t; zero where j > 4 - k.
  std::array<std::array<double, 5>, 5> knee_terms{};
  double poly_limit = 0.0;
  // Coefficients of a^2, a^3, a^4, a^5.
  std::array<double, 4> poly{};
  double flat_start = 0.0;
  double flat_base = 0.0;
  double flat_slope = 0.0;
  CompositeKey key{};
};

class CompositeAdaa {
 public:
  CompositeAdaa() = default;

  // One output sample for input x with the channel's previous input xp; the output lags the
  // input by half a sample. Never leaves [-ceiling, ceiling] for finite inputs.
  template <class T>
  T process_sample(const ClipCurveSettings<T>& clip, const InflatorSettings<T>& inflator, T x,
                   T xp) {
    return process_sample(widen(clip, inflator), x, xp);
  }

  // The same with the settings widened by `widen`: a caller that shapes a run of samples with
  // one pair of settings widens them once.
  template <class T>
  T process_sample(const CompositeKey& key, T x, T xp) {
    return static_cast<T>(process(key, static_cast<double>(x), static_cast<double>(xp)));
  }

  // The settings as the instance computes with them.
  template <class T>
  static CompositeKey widen(const ClipCurveSettings<T>& c, const InflatorSettings<T>& i) {
    return CompositeKey{{c.knee_start, c.ceiling, c.knee_width, c.knee_power, c.hard_clip},
                        {i.coef_a, i.coef_b, i.coef_c, i.coef_d, i.mix}};
  }

  // For the base rate, where no filter can make up for a lag: the composite at x, mixed with
  // its average over a step of the same width centred on x (from x - (x - xp)/2 to
  // x + (x - xp)/2) as `CentredAverageShare` says. No lag; never leaves [-ceiling, ceiling]
  // for finite inputs either.
  template <class T>
  T process_centred(const ClipCurveSettings<T>& clip, const InflatorSettings<T>& inflator, T x,
                    T xp) {
    const T plain = apply_composite(clip, inflator, x);
    const double e = clip.full_clip_level();
    // The share's levels cost three divisions: only for samples that may take some of it.
    if (!CentredAverageShare::reaches_past(static_cast<double>(x), static_cast<double>(xp), e)) {
      return plain;
    }
    const CentredAverageShare share_of(e, bend_width(clip, static_cast<double>(inflator.mix)));
    const double share = share_of(static_cast<double>(x), static_cast<double>(xp));
    if (share == 0.0) return plain;
    const double centre = static_cast<double>(x);
    const double half = 0.5 * (centre - static_cast<double>(xp));
    const double average = process(widen(clip, inflator), centre + half, centre - half);
    return blend_centred_average(plain, average, share, clip.ceiling);
  }

  // The stage bank calls this when it evaluates a sample without anti-aliasing, so that the
  // next anti-aliased sample does not pair with a stale antiderivative.
  void forget_previous() { has_previous_ = false; }

  const AntiderivativeCoefficients& coefficients() const { return coefficients_; }

  // F(a) for a >= 0 from the current cache.
  double antiderivative(double a) const;

 private:
  // The output for input x after xp. Where the step is too small to divide by, the composite at
  // the midpoint, the limit of the quotient: it needs neither antiderivative nor the cache, so
  // audio at rest, whose every step is this small, computes no antiderivative at all. (The
  // cache holds the antiderivative of the last input that divided, which stays true.)
  double process(const CompositeKey& key, double x, double xp) {
    return std::abs(x - xp) < 1e-6 ? at_midpoint(key, x, xp) : divided(key, x, xp);
  }
  static double at_midpoint(const CompositeKey& key, double x, double xp);
  double divided(const CompositeKey& key, double x, double xp);
  void rebuild(const CompositeKey& key);

  bool has_previous_ = false;
  double previous_input_ = 0.0;
  double previous_antiderivative_ = 0.0;
  AntiderivativeCoefficients coefficients_;
};

}  // namespace brimlet_core_device::clip_curve
