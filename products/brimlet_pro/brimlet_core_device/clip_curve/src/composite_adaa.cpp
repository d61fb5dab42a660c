#include "clip_curve/composite_adaa.h"

#include <bit>
#include <cmath>

namespace brimlet_core_device::clip_curve {
namespace {

// Exact comparison: a NaN in either record always counts as a change.
bool same_settings(const CompositeKey& a, const CompositeKey& b) {
  return a.clip.knee_start == b.clip.knee_start && a.clip.ceiling == b.clip.ceiling &&
         a.clip.knee_width == b.clip.knee_width && a.clip.knee_power == b.clip.knee_power &&
         a.clip.hard_clip == b.clip.hard_clip && a.inflator.coef_a == b.inflator.coef_a &&
         a.inflator.coef_b == b.inflator.coef_b && a.inflator.coef_c == b.inflator.coef_c &&
         a.inflator.coef_d == b.inflator.coef_d && a.inflator.mix == b.inflator.mix;
}

double poly_at(const std::array<double, 4>& p, double a) {
  return a * a * (p[0] + a * (p[1] + a * (p[2] + a * p[3])));
}

constexpr double kFactorial[5] = {1.0, 1.0, 2.0, 6.0, 24.0};

double binomial(int n, int k) { return kFactorial[n] / (kFactorial[k] * kFactorial[n - k]); }

double int_pow(double base, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

// Below the knee N(a) = c1 a + c2 a^2 + c3 a^3 + c4 a^4; c[0] is c1.
std::array<double, 4> below_knee_polynomial(const CompositeKey& key) {
  const double u = key.clip.ceiling;
  const auto& in = key.inflator;
  const double m = in.mix;
  // Where the inflator is skipped the composite is the clip curve alone.
  if (!(u > 0.0 && m > 0.0)) return {1.0, 0.0, 0.0, 0.0};
  return {m * in.coef_a + 1.0 - m, m * (in.coef_b - in.coef_d) / u,
          m * (in.coef_c + 2.0 * in.coef_d) / (u * u), -m * in.coef_d / (u * u * u)};
}

}  // namespace

double CompositeAdaa::antiderivative(double a) const {
  const AntiderivativeCoefficients& k = coefficients_;
  if (a <= k.poly_limit) return poly_at(k.poly, a);
  if (k.kind != AntiderivativeCoefficients::Kind::with_knee || a >= k.flat_start) {
    return k.flat_base + (a - k.flat_start) * k.flat_slope;
  }
  const double t = std::clamp((a - k.knee_start) / k.knee_width, 0.0, 1.0);
  const double g = knee_pow(t, k.knee_power);
  // Horner in t within each power of g, then in g.
  double sum = 0.0;
  for (int p = 4; p >= 0; --p) {
    double inner = 0.0;
    for (int j = 4 - p; j >= 0; --j) inner = inner * t + k.knee_terms[p][j];
    sum = sum * g + inner * t;
  }
  return k.knee_base + sum;
}

void CompositeAdaa::rebuild(const CompositeKey& key) {
  AntiderivativeCoefficients& k = coefficients_;
  const std::array<double, 4> c = below_knee_polynomial(key);
  k.poly = {c[0] / 2.0, c[1] / 3.0, c[2] / 4.0, c[3] / 5.0};
  const double u = key.clip.ceiling;
  k.knee_start = key.clip.knee_start;
  k.knee_width = key.clip.knee_width;
  k.knee_power = key.clip.knee_power;
  k.knee_terms = {};
  k.knee_base = 0.0;
  if (key.clip.hard_clip) {
    k.kind = AntiderivativeCoefficients::Kind::linear_then_flat;
    k.poly_limit = u;
    k.flat_start = u;
    k.flat_base = poly_at(k.poly, u);
  } else {
    const double w = k.knee_start;
    const double h = k.knee_width;
    const double q = k.knee_power;
    k.kind = AntiderivativeCoefficients::Kind::with_knee;
    k.poly_limit = w;
    k.knee_base = poly_at(k.poly, w);
    k.flat_start = w + h;
    // Inside the knee the clip output is y(s) = w + h s - (h/q) s^q; expanding Q(y(s)) in
    // powers of s^q and s and integrating term by term from 0 to t gives the terms.
    double total = 0.0;
    for (int p = 0; p <= 4; ++p) {
      for (int j = 0; j <= 4 - p; ++j) {
        double term = 0.0;
        for (int n = std::max(1, p + j); n <= 4; ++n) {
          term += c[n - 1] * binomial(n, p) * binomial(n - p, j) * int_pow(w, n - p - j) *
                  int_pow(h, j) * int_pow(-h / q, p) / (q * p + j + 1.0);
        }
        k.knee_terms[p][j] = h * term;
        total += k.knee_terms[p][j];
      }
    }
    k.flat_base = k.knee_base + total;
  }
  k.flat_slope = c[0] * u + c[1] * u * u + c[2] * u * u * u + c[3] * u * u * u * u;
  k.key = key;
}

double CompositeAdaa::at_midpoint(const CompositeKey& key, double x, double xp) {
  return apply_composite(key.clip, key.inflator, 0.5 * (x + xp));
}

double CompositeAdaa::divided(const CompositeKey& key, double x, double xp) {
  double fx;
  double fxp;
  if (coefficients_.kind == AntiderivativeCoefficients::Kind::empty ||
      !same_settings(key, coefficients_.key)) {
    has_previous_ = false;
    rebuild(key);
    fx = antiderivative(std::abs(x));
    fxp = antiderivative(std::abs(xp));
  } else {
    fx = antiderivative(std::abs(x));
    const bool reuse =
        has_previous_ && std::bit_cast<uint64_t>(xp) == std::bit_cast<uint64_t>(previous_input_);
    fxp = reuse ? previous_antiderivative_ : antiderivative(std::abs(xp));
  }
  has_previous_ = true;
  previous_input_ = x;
  previous_antiderivative_ = fx;

  const double u = key.clip.ceiling;
  const double y = (fx - fxp) / (x - xp);
  // Comparisons written so that a NaN passes through rather than becoming a bound.
  return y > u ? u : (y < -u ? -u : y);
}

}  // namespace brimlet_core_device::clip_curve
