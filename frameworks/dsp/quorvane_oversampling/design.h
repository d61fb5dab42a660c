// Run-time design of the linear-phase oversampling filters: Kaiser-windowed sinc prototypes
// for the first 2x stage and Kaiser-windowed half-band filters for the later ones. Pure
// functions, callable from any thread; the shared prototype set is designed once, on first use.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "quorvane_oversampling/stage.h"
#include "quorvane_simd/instruction_set.h"

namespace quorvane_oversampling {

// Modified Bessel function of the first kind, order zero (power series to convergence).
double bessel_i0(double x);

// Kaiser window shape parameter for a stopband attenuation in dB.
double kaiser_beta(double attenuation_db);

// 8-point Gauss-Legendre rule on 64 equal sub-intervals of [a, b]; no adaptive refinement.
template <class G>
double gauss_legendre_integrate(G&& g, double a, double b) {
  constexpr double kNodes[4] = {0.1834346424956498, 0.525532409916329, 0.7966664774136267,
                                0.9602898564975363};
  constexpr double kWeights[4] = {0.362683783378362, 0.3137066458778873, 0.2223810344533745,
                                  0.1012285362903763};
  constexpr int kIntervals = 64;
  const double h = (b - a) / kIntervals;
  double total = 0.0;
  for (int s = 0; s < kIntervals; ++s) {
    const double mid = a + (s + 0.5) * h;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      const double d = kNodes[i] * h / 2.0;
      sum += kWeights[i] * (g(mid - d) + g(mid + d));
    }
    total += h / 2.0 * sum;
  }
  return total;
}

// Kaiser-windowed sinc low-pass of `taps` (odd) values summing to 1. `cutoff` is in cycles per
// sample of the rate the filter runs at. With `compensation` = F the passband is divided by the
// response of a two-point average at F times the base rate and the response moves 1/F of a
// sample earlier, so that a following two-point average (first-order ADAA) is undone.
std::vector<double> design_windowed_sinc(std::size_t taps, double cutoff, double attenuation_db,
                                         std::optional<double> compensation);

// The K = (taps + 1) / 4 stored values of a Kaiser-windowed half-band filter (taps = 4K - 1):
// the odd distances M, M - 2, ..., 1 from the centre, outermost first; they sum to 0.5.
std::vector<double> design_halfband(std::size_t taps, double attenuation_db);

// The process-wide first-stage designs (107 taps, cutoff 0.465 of the base rate, 100 dB).
struct FirPrototypeSet {
  std::vector<double> prototype;
  // Entry i - 1 is compensated for the total factor 2^i, i = 1..6.
  std::array<std::vector<double>, 6> compensated;
};

// Read access to the prototype set; the first access (from any thread) designs it, later ones
// take no lock.
struct FirPrototypeAccess {
  const FirPrototypeSet& get() const;
  const FirPrototypeSet* operator->() const { return &get(); }
};
inline constexpr FirPrototypeAccess FIR_PROTOTYPE{};

// The half-band stage j (1 <= j < n) of an n-stage linear-phase cascade.
template <class T>
std::unique_ptr<OversamplingStage<T>> design_halfband_stage(
    unsigned n, unsigned j,
    quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

}  // namespace quorvane_oversampling
