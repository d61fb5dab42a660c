#include "quorvane_oversampling/design.h"

#include <cmath>
#include <algorithm>

#include "base/fatal.h"
#include "quorvane_oversampling/fir.h"

namespace quorvane_oversampling {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr std::size_t kPrototypeTaps = 107;
constexpr double kPrototypeCutoff = 0.2325;
constexpr double kPrototypeAttenuationDb = 100.0;

FirPrototypeSet design_prototype_set() {
  FirPrototypeSet set;
  set.prototype =
      design_windowed_sinc(kPrototypeTaps, kPrototypeCutoff, kPrototypeAttenuationDb, std::nullopt);
  for (int i = 1; i <= 6; ++i) {
    set.compensated[i - 1] = design_windowed_sinc(kPrototypeTaps, kPrototypeCutoff,
                                                  kPrototypeAttenuationDb, std::ldexp(1.0, i));
  }
  return set;
}

template <class T, std::size_t Taps>
std::unique_ptr<OversamplingStage<T>> make_halfband(double attenuation_db,
                                                    quorvane_simd::InstructionSet set) {
  const std::vector<double> values = design_halfband(Taps, attenuation_db);
  return std::make_unique<HalfBandFir<T, Taps>>(values, set);
}

}  // namespace

double bessel_i0(double x) {
  const double y = x / 2.0;
  double sum = 1.0;
  double term = 1.0;
  double k = 1.0;
  for (;;) {
    const double r = y / k;
    term *= r * r;
    const double next = sum + term;
    k += 1.0;
    if (next == sum) return sum;
    sum = next;
  }
}

double kaiser_beta(double attenuation_db) {
  const double a = attenuation_db;
  if (a > 50.0) return 0.1102 * (a - 8.7);
  if (a > 21.0) return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
  return 0.0;
}

std::vector<double> design_windowed_sinc(std::size_t taps, double cutoff, double attenuation_db,
                                         std::optional<double> compensation) {
  if (taps % 2 != 1 || !(cutoff > 0.0) || !(cutoff < 0.5) || !(attenuation_db > 0.0)) {
    base::fatal(
        "assertion failed: taps % 2 == 1 && cutoff > 0.0 && cutoff < 0.5 && attenuation_db > 0.0");
  }
  const double beta = kaiser_beta(attenuation_db);
  const double i0_beta = bessel_i0(beta);
  const double centre = static_cast<double>((taps - 1) / 2);
  const double omega_c = kTwoPi * cutoff;
  const double offset = compensation ? 1.0 / *compensation : 0.0;

  std::vector<double> h(taps);
  double sum = 0.0;
  for (std::size_t n = 0; n < taps; ++n) {
    const double t = static_cast<double>(n) - centre + offset;
    // A one-tap design has no window extent; its only tap is the centre.
    const double x = centre > 0.0 ? std::clamp(t / centre, -1.0, 1.0) : 0.0;
    const double window = bessel_i0(beta * std::sqrt(1.0 - x * x)) / i0_beta;
    double integral;
    if (compensation) {
      const double f = *compensation;
      integral = gauss_legendre_integrate(
          [t, f](double w) { return std::cos(w * t) / std::cos(w / f); }, 0.0, omega_c);
    } else {
      integral = gauss_legendre_integrate([t](double w) { return std::cos(w * t); }, 0.0, omega_c);
    }
    h[n] = integral / kPi * window;
    sum += h[n];
  }
  for (double& v : h) v /= sum;
  return h;
}

std::vector<double> design_halfband(std::size_t taps, double attenuation_db) {
  if (taps < 3 || (taps + 1) % 4 != 0 || !(attenuation_db > 0.0)) {
    base::fatal("assertion failed: n > 0 && attenuation_db > 0.0");
  }
  const std::size_t m = (taps - 1) / 2;
  const double beta = kaiser_beta(attenuation_db);
  const double i0_beta = bessel_i0(beta);
  std::vector<double> values;
  values.reserve((m + 1) / 2);
  double sum = 0.0;
  for (std::size_t k = m;; k -= 2) {
    const double sign = (k % 4 == 1) ? 1.0 : -1.0;
    const double r = static_cast<double>(k) / static_cast<double>(m);
    const double v = sign / (kPi * static_cast<double>(k)) *
                     bessel_i0(beta * std::sqrt(1.0 - r * r)) / i0_beta;
    values.push_back(v);
    sum += v;
    if (k == 1) break;
  }
  const double scale = 0.5 / sum;
  for (double& v : values) v *= scale;
  return values;
}

const FirPrototypeSet& FirPrototypeAccess::get() const {
  // A function-local static is initialised once; concurrent first readers wait for it.
  static const FirPrototypeSet set = design_prototype_set();
  return set;
}

template <class T>
std::unique_ptr<OversamplingStage<T>> design_halfband_stage(unsigned n, unsigned j,
                                                            quorvane_simd::InstructionSet set) {
  if (n == 6 && j < 3) return make_halfband<T, 47>(135.0, set);
  if (j == 1) return make_halfband<T, 23>(95.0, set);
  if (j == 2) return make_halfband<T, 15>(75.0, set);
  if (j == 3) return make_halfband<T, 15>(95.0, set);
  return make_halfband<T, 15>(100.0, set);
}

template std::unique_ptr<OversamplingStage<float>> design_halfband_stage<float>(
    unsigned, unsigned, quorvane_simd::InstructionSet);
template std::unique_ptr<OversamplingStage<double>> design_halfband_stage<double>(
    unsigned, unsigned, quorvane_simd::InstructionSet);

}  // namespace quorvane_oversampling
