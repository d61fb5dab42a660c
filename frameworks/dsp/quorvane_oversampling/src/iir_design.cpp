/*
 * Computes the allpass coefficients of a half-band IIR filter from a coefficient count and a
 * transition width, and the phase delay such coefficients give. Both sides share one layout: even
 * indices belong to branch 0, odd ones to branch 1. Arguments out of range stop the program.
 */
#include "quorvane_oversampling/iir_design.h"

#include <cmath>

#include "base/fatal.h"

namespace quorvane_oversampling {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// q^e by repeated squaring with a 32-bit signed exponent.
double ipow(double base, int32_t exponent) {
  const bool negative = exponent < 0;
  // Negating in unsigned arithmetic keeps the lowest int32_t defined, giving 2^31.
  uint32_t e = negative ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
  double result = 1.0;
  double b = base;
  while (e != 0) {
    if (e & 1u) result *= b;
    b *= b;
    e >>= 1;
  }
  return negative ? 1.0 / result : result;
}

// Theta-function series: terms until the first whose magnitude is at most 1e-100.
template <class Term>
double series(Term term) {
  double acc = 0.0;
  for (int32_t j = 1;; ++j) {
    const double t = term(j);
    acc += t;
    // A NaN never compares as small enough, so without this stop the loop would not end.
    if (std::isnan(acc)) base::fatal("assertion failed: !acc.is_nan()");
    if (std::abs(t) <= 1e-100) return acc;
  }
}

}  // namespace

std::optional<double> iir_transition_band(uint32_t order) {
  for (const auto& band : IIR_TRANSITION_BANDS) {
    if (band.order == order) return band.transition;
  }
  return std::nullopt;
}

std::vector<double> coefs_transition(std::size_t n_coefs, double transition) {
  if (n_coefs == 0) base::fatal("assertion failed: n_coefs > 0");
  if (!(transition > 0.0)) base::fatal("assertion failed: transition > 0.0");
  if (!(transition < 0.5)) base::fatal("assertion failed: transition < 0.5");

  // A wider transition gives a smaller k: 0.25 gives tan(pi/8)^2, about 0.1716, and q about
  // 0.00187.
  const double tk = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
  const double k = tk * tk;
  if (!(k < 1.0)) base::fatal("assertion failed: k < 1.");
  if (!(k > 0.0)) base::fatal("assertion failed: k > 0.");

  const double kk = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
  const double e4 = e * e * e * e;
  const double q = (((150.0 * e4 + 15.0) * e4 + 2.0) * e4 + 1.0) * e;
  if (!(q > 0.0)) base::fatal("assertion failed: q > 0.");

  const double m = static_cast<double>(2 * n_coefs + 1);
  const double q4 = std::pow(q, 0.25);
  std::vector<double> coefs(n_coefs);
  for (std::size_t i = 0; i < n_coefs; ++i) {
    const double c = static_cast<double>(i + 1);
    const double num = series([&](int32_t j) {
      const double sign = (j % 2 == 1) ? 1.0 : -1.0;
      return sign * ipow(q, j * (j - 1)) * std::sin((2.0 * j - 1.0) * c * kPi / m);
    });
    const double den = series([&](int32_t j) {
      const double sign = (j % 2 == 0) ? 1.0 : -1.0;
      return sign * ipow(q, j * j) * std::cos(2.0 * j * c * kPi / m);
    });
    // The 0.5 is the halved j = 0 term, which the series leaves out. With one coefficient and a
    // transition of 0.25, ww is about 0.359 and the coefficient about 0.393.
    const double ww = q4 * num / (den + 0.5);
    const double w2 = ww * ww;
    const double x = std::sqrt((1.0 - w2 / k) * (1.0 - w2 * k)) / (1.0 + w2);
    if (std::isnan(x)) base::fatal("assertion failed: !x.is_nan()");
    coefs[i] = (1.0 - x) / (1.0 + x);
  }
  return coefs;
}

double phase_delay(std::span<const double> coefficients, double frequency) {
  if (!(frequency >= 0.0 && frequency < 0.5)) base::fatal("Frequency must be in range [0, 0.5)");
  // Branch 1 carries the extra one-sample delay.
  double p[2] = {0.0, 1.0};
  const double w = kTwoPi * frequency;
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    const double c = coefficients[i];
    if (w > 0.0) {
      const double a = (c + 1.0) * std::cos(w);
      const double b = (c - 1.0) * std::sin(w);
      double phi = std::atan2(-2.0 * a * b, a * a - b * b);
      // A section's phase runs from 0 to 2 pi, but atan2 reports the upper half as negative.
      if (phi < 0.0) phi += kTwoPi;
      p[i % 2] += phi / w;
    } else {
      // The limit of phi / w as w goes to 0; c = 0 gives 2 samples, a plain two-sample delay.
      p[i % 2] += 2.0 * (1.0 - c) / (1.0 + c);
    }
  }
  if (frequency > 0.0) {
    // The branches are summed, so the result's phase is that of branch 0 plus half the difference
    // d, wrapped by atan2. At zero frequency this becomes the mean of the two delays.
    const double d = (p[1] - p[0]) * w;
    return p[0] + std::atan2(std::sin(d), std::cos(d) + 1.0) / w;
  }
  return (p[0] + p[1]) / 2.0;
}

}  // namespace quorvane_oversampling
