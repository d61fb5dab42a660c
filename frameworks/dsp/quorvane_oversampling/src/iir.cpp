#include "quorvane_oversampling/iir.h"

#include <algorithm>

#include "quorvane_oversampling/iir_design.h"

namespace quorvane_oversampling {
namespace {

// 4 kHz at 44.1 kHz: the frequency at which the (frequency-dependent) delay is quoted.
constexpr double kLatencyFrequency = 0.09070294784580499;

// The two branches run as the first two lanes of one SSE vector (float leaves two lanes idle).
template <class T>
struct Lanes;
template <>
struct Lanes<float> {
  typedef float type __attribute__((vector_size(16)));
};
template <>
struct Lanes<double> {
  typedef double type __attribute__((vector_size(16)));
};

// Runs a block through the sections of both branches; `in0`/`in1` give the lane inputs of
// sample i, `out` takes the two lane results. Each section computes
// v[n] = c (u[n] - v[n-1]) + u[n-1] as (c u[n] + u[n-1]) - c v[n-1]: the same value, but the
// dependency on the previous output is one multiply and one subtraction, which bounds the rate
// of these serial recurrences. The state lives in registers for the whole block.
template <class T, std::size_t S, class In, class Out>
inline void run_sections(const std::array<std::array<T, 2>, S>& pairs, std::array<T, 2>& prev_in,
                         std::array<std::array<T, 2>, S>& prev_out, std::size_t count, In in,
                         Out out) {
  using V = typename Lanes<T>::type;
  V c[S];
  V state[S];
  for (std::size_t s = 0; s < S; ++s) {
    c[s] = V{} + pairs[s][0];
    c[s][1] = pairs[s][1];
    state[s] = V{};
    state[s][0] = prev_out[s][0];
    state[s][1] = prev_out[s][1];
  }
  V last = V{};
  last[0] = prev_in[0];
  last[1] = prev_in[1];
  for (std::size_t i = 0; i < count; ++i) {
    V u = V{};
    u[0] = in(i, 0);
    u[1] = in(i, 1);
    V up = last;
    last = u;
#pragma GCC unroll 8
    for (std::size_t s = 0; s < S; ++s) {
      const V v = (c[s] * u + up) - c[s] * state[s];
      // The previous input of the next section is this section's previous output.
      up = state[s];
      state[s] = v;
      u = v;
    }
    out(i, u[0], u[1]);
  }
  for (std::size_t s = 0; s < S; ++s) {
    prev_out[s][0] = state[s][0];
    prev_out[s][1] = state[s][1];
  }
  prev_in[0] = last[0];
  prev_in[1] = last[1];
}

}  // namespace

template <class T, std::size_t S>
AllpassHalfBandHalf<T, S>::AllpassHalfBandHalf(const std::vector<double>& coefficients)
    : coefs64_(coefficients) {
  for (std::size_t s = 0; s < S; ++s) {
    pairs_[s][0] = static_cast<T>(coefficients[2 * s]);
    pairs_[s][1] = static_cast<T>(coefficients[2 * s + 1]);
  }
}

template <class T, std::size_t S>
void AllpassHalfBandHalf<T, S>::reset() {
  prev_in_ = {};
  prev_out_ = {};
}

template <class T, std::size_t S>
T& AllpassHalfBandHalf<T, S>::state(std::size_t index) {
  if (index < 2) return prev_in_[index];
  index -= 2;
  return prev_out_[index / 2][index % 2];
}

template <class T, std::size_t S>
void AllpassHalfBandUp<T, S>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t n = std::min(input.size(), output.size() / 2);
  const T* x = input.data();
  T* y = output.data();
  run_sections<T, S>(
      this->pairs_, this->prev_in_, this->prev_out_, n, [x](std::size_t i, int) { return x[i]; },
      [y](std::size_t i, T a, T b) {
        y[2 * i] = a;
        y[2 * i + 1] = b;
      });
}

template <class T, std::size_t S>
void AllpassHalfBandDown<T, S>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t n = std::min(input.size() / 2, output.size());
  const T* x = input.data();
  T* y = output.data();
  // Branch 0 takes the odd input of each pair, branch 1 the even one.
  run_sections<T, S>(
      this->pairs_, this->prev_in_, this->prev_out_, n,
      [x](std::size_t i, int lane) { return x[2 * i + 1 - lane]; },
      [y](std::size_t i, T a, T b) { y[i] = T(0.5) * (a + b); });
}

template <class T, uint32_t Order>
AllpassHalfBand<T, Order>::AllpassHalfBand()
    : up_(coefs_transition(Order, *iir_transition_band(Order))),
      down_(coefs_transition(Order, *iir_transition_band(Order))) {}

template <class T, uint32_t Order>
T& AllpassHalfBand<T, Order>::state_ref(std::size_t index) {
  constexpr std::size_t half = AllpassHalfBandHalf<T, kSections>::kStateLen;
  return index < half ? up_.state(index) : down_.state(index - half);
}

template <class T, uint32_t Order>
double AllpassHalfBand<T, Order>::get_state(std::size_t index) const {
  return static_cast<double>(const_cast<AllpassHalfBand*>(this)->state_ref(index));
}

template <class T, uint32_t Order>
void AllpassHalfBand<T, Order>::set_state(std::size_t index, double value) {
  state_ref(index) = static_cast<T>(value);
}

template <class T, uint32_t Order>
double AllpassHalfBand<T, Order>::latency(uint32_t factor) const {
  const double a = static_cast<double>(factor);
  const double f = kLatencyFrequency / a;
  // `downsample` delivers the filter's output at odd input indices: one sample earlier.
  return (phase_delay(up_.coefficients(), f) + phase_delay(down_.coefficients(), f) - 1.0) / a;
}

template <class T>
std::unique_ptr<OversamplingStage<T>> make_allpass_halfband(uint32_t order) {
  switch (order) {
    case 6: return std::make_unique<AllpassHalfBand<T, 6>>();
    case 8: return std::make_unique<AllpassHalfBand<T, 8>>();
    case 10: return std::make_unique<AllpassHalfBand<T, 10>>();
    case 12: return std::make_unique<AllpassHalfBand<T, 12>>();
    default: return nullptr;
  }
}

template class AllpassHalfBand<float, 6>;
template class AllpassHalfBand<float, 8>;
template class AllpassHalfBand<float, 10>;
template class AllpassHalfBand<float, 12>;
template class AllpassHalfBand<double, 6>;
template class AllpassHalfBand<double, 8>;
template class AllpassHalfBand<double, 10>;
template class AllpassHalfBand<double, 12>;
template std::unique_ptr<OversamplingStage<float>> make_allpass_halfband<float>(uint32_t);
template std::unique_ptr<OversamplingStage<double>> make_allpass_halfband<double>(uint32_t);

}  // namespace quorvane_oversampling
