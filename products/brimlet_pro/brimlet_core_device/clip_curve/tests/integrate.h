// Numerical integration for checking closed-form antiderivatives: composite Simpson, split at
// the curve's corners and graded towards each corner, where a knee exponent below 2 leaves a
// power with an unbounded second derivative.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace brimlet_core_device::clip_curve::testing {

template <class F>
double simpson(const F& f, double lo, double hi, int intervals = 2000) {
  if (hi <= lo) return 0.0;
  const double step = (hi - lo) / intervals;
  double sum = f(lo) + f(hi);
  for (int i = 1; i < intervals; ++i) sum += f(lo + i * step) * (i % 2 == 1 ? 4.0 : 2.0);
  return sum * step / 3.0;
}

// The integral over the span between `from` and `to`, on pieces that shrink geometrically
// towards `from`.
template <class F>
double graded(const F& f, double from, double to) {
  const double direction = to >= from ? 1.0 : -1.0;
  const double length = std::abs(to - from);
  auto piece = [&](double near, double far) {
    const double p = from + direction * near;
    const double q = from + direction * far;
    return simpson(f, std::min(p, q), std::max(p, q), 200);
  };
  double outer = length;
  double total = 0.0;
  for (int k = 1; k <= 40; ++k) {
    const double inner = length * std::ldexp(1.0, -k);
    total += piece(inner, outer);
    outer = inner;
  }
  return total + piece(0.0, outer);
}

// The integral of f from lo to hi (lo <= hi), split at every corner inside the range.
template <class F>
double integrate(const F& f, double lo, double hi, std::initializer_list<double> corners) {
  std::vector<double> points{lo};
  for (double c : corners) {
    if (c > lo && c < hi) points.push_back(c);
  }
  points.push_back(hi);
  std::sort(points.begin(), points.end());
  double total = 0.0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double mid = 0.5 * (points[i] + points[i + 1]);
    total += graded(f, points[i], mid) + graded(f, points[i + 1], mid);
  }
  return total;
}

}  // namespace brimlet_core_device::clip_curve::testing
