#include "quorvane_oversampling/fir.h"

#include <algorithm>

#include "base/fatal.h"
#include "fir_kernels.h"

namespace quorvane_oversampling {
namespace {

constexpr const char* kOddLength = "assertion failed: coefficients.len() % 2 == 1";

template <class T>
bool is_symmetric(const std::vector<T>& v) {
  for (std::size_t i = 0; i < v.size() / 2; ++i) {
    if (v[i] != v[v.size() - 1 - i]) return false;
  }
  return true;
}

using quorvane_simd::InstructionSet;

// Moves the last `hist` samples of the `hist + used` valid ones to the front.
template <class T>
[[gnu::always_inline]] inline void keep_history(T* buf, std::size_t hist, std::size_t used) {
  std::copy(buf + used, buf + used + hist, buf);
}

// The chunk loops of the four stage directions, as kernels of `quorvane_simd::run_kernel`.

template <class T>
struct PolyphaseUpKernel {
  const std::vector<T>& even;
  const std::vector<T>& odd;
  bool symmetric;
  T* buf;
  std::size_t hist;
  const T* input;
  std::size_t total;
  T* output;

  template <InstructionSet Set>
  [[gnu::always_inline]] void run() {
    alignas(64) T acc_even[kFirChunk];
    alignas(64) T acc_odd[kFirChunk];
    for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
      const std::size_t count = std::min(kFirChunk, total - pos);
      std::copy_n(input + pos, count, buf + hist);
      const T* newest = buf + hist;
      detail::fir_phase<Set>(even.data(), even.size(), symmetric, newest, count, acc_even);
      detail::fir_phase<Set>(odd.data(), odd.size(), symmetric, newest, count, acc_odd);
      detail::interleave(acc_even, acc_odd, count, output + 2 * pos);
      keep_history(buf, hist, count);
    }
  }
};

template <class T>
struct PolyphaseDownKernel {
  const std::vector<T>& even;
  const std::vector<T>& odd;
  bool even_symmetric;
  bool odd_symmetric;
  T* even_buf;
  T* odd_buf;
  std::size_t hist_even;
  std::size_t hist_odd;
  const T* input;
  std::size_t total;
  T* output;

  template <InstructionSet Set>
  [[gnu::always_inline]] void run() {
    alignas(64) T acc_odd[kFirChunk];
    for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
      const std::size_t count = std::min(kFirChunk, total - pos);
      detail::deinterleave(input + 2 * pos, count, even_buf + hist_even, odd_buf + hist_odd);
      T* out = output + pos;
      // x[2j + 1] first counts in output j + 1, hence the odd phase ends one sample earlier.
      detail::fir_phase<Set>(even.data(), even.size(), even_symmetric, even_buf + hist_even, count,
                             out);
      if (!odd.empty()) {
        detail::fir_phase<Set>(odd.data(), odd.size(), odd_symmetric, odd_buf + hist_odd - 1, count,
                               acc_odd);
        detail::add_into(out, acc_odd, count);
      }
      keep_history(even_buf, hist_even, count);
      keep_history(odd_buf, hist_odd, count);
    }
  }
};

template <class T, std::size_t M, std::size_t K>
struct HalfBandUpKernel {
  const T* coefs;
  T* buf;
  const T* input;
  std::size_t total;
  T* output;

  template <InstructionSet Set>
  [[gnu::always_inline]] void run() {
    for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
      const std::size_t count = std::min(kFirChunk, total - pos);
      std::copy_n(input + pos, count, buf + M);
      detail::halfband_up<Set, T, M, K>(coefs, buf, count, output + 2 * pos);
      keep_history(buf, M, count);
    }
  }
};

template <class T, std::size_t M, std::size_t K>
struct HalfBandDownKernel {
  const T* coefs;
  T* even;
  T* odd;
  const T* input;
  std::size_t total;
  T* output;

  template <InstructionSet Set>
  [[gnu::always_inline]] void run() {
    for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
      const std::size_t count = std::min(kFirChunk, total - pos);
      detail::deinterleave(input + 2 * pos, count, even + M, odd + K);
      detail::halfband_down<Set, T, M, K>(coefs, even, odd, count, output + pos);
      keep_history(even, M, count);
      keep_history(odd, K, count);
    }
  }
};

}  // namespace

template <class T>
PolyphaseFirUp<T>::PolyphaseFirUp(std::span<const double> coefficients,
                                  quorvane_simd::InstructionSet set)
    : taps_(coefficients.size()), hist_((coefficients.size() - 1) / 2), set_(set) {
  if (coefficients.size() % 2 != 1) base::fatal(kOddLength);
  buf_.assign(hist_ + kFirChunk, T(0));
  for (std::size_t i = 0; i < taps_; ++i) {
    const T c = static_cast<T>(2.0 * coefficients[i]);
    (i % 2 == 0 ? even_ : odd_).push_back(c);
  }
  symmetric_ = is_symmetric(even_) && is_symmetric(odd_);
}

template <class T>
void PolyphaseFirUp<T>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t total = std::min(input.size(), output.size() / 2);
  PolyphaseUpKernel<T> kernel{even_, odd_,         symmetric_, buf_.data(),
                              hist_, input.data(), total,      output.data()};
  quorvane_simd::run_kernel(set_, kernel);
}

template <class T>
void PolyphaseFirUp<T>::reset() {
  std::fill(buf_.begin(), buf_.end(), T(0));
}

template <class T>
PolyphaseFirDown<T>::PolyphaseFirDown(std::span<const double> coefficients,
                                      quorvane_simd::InstructionSet set)
    : taps_(coefficients.size()),
      hist_even_((coefficients.size() - 1) / 2),
      hist_odd_((coefficients.size() - 1) / 2),
      set_(set) {
  if (coefficients.size() % 2 != 1) base::fatal(kOddLength);
  even_buf_.assign(hist_even_ + kFirChunk, T(0));
  odd_buf_.assign(hist_odd_ + kFirChunk, T(0));
  for (std::size_t i = 0; i < taps_; ++i) {
    (i % 2 == 0 ? even_ : odd_).push_back(static_cast<T>(coefficients[i]));
  }
  even_symmetric_ = is_symmetric(even_);
  odd_symmetric_ = is_symmetric(odd_);
}

template <class T>
void PolyphaseFirDown<T>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t total = std::min(input.size() / 2, output.size());
  PolyphaseDownKernel<T> kernel{
      even_,      odd_,      even_symmetric_, odd_symmetric_, even_buf_.data(), odd_buf_.data(),
      hist_even_, hist_odd_, input.data(),    total,          output.data()};
  quorvane_simd::run_kernel(set_, kernel);
}

template <class T>
void PolyphaseFirDown<T>::reset() {
  std::fill(even_buf_.begin(), even_buf_.end(), T(0));
  std::fill(odd_buf_.begin(), odd_buf_.end(), T(0));
}

template <class T>
PolyphaseFir<T>::PolyphaseFir(std::span<const double> up_coefficients,
                              std::span<const double> down_coefficients,
                              quorvane_simd::InstructionSet set)
    : up_(up_coefficients, set), down_(down_coefficients, set) {}

template <class T>
std::size_t PolyphaseFir<T>::state_len() const {
  return up_.history_len() + down_.even_history_len() + down_.odd_history_len();
}

template <class T>
T& PolyphaseFir<T>::state_ref(std::size_t index) {
  if (index < up_.history_len()) return up_.history(index);
  index -= up_.history_len();
  if (index < down_.even_history_len()) return down_.even_history(index);
  return down_.odd_history(index - down_.even_history_len());
}

template <class T>
double PolyphaseFir<T>::get_state(std::size_t index) const {
  return static_cast<double>(const_cast<PolyphaseFir*>(this)->state_ref(index));
}

template <class T>
void PolyphaseFir<T>::set_state(std::size_t index, double value) {
  state_ref(index) = static_cast<T>(value);
}

template <class T>
void PolyphaseFir<T>::upsample(std::span<const T> input, std::span<T> output) {
  up_.process(input, output);
}

template <class T>
void PolyphaseFir<T>::downsample(std::span<const T> input, std::span<T> output) {
  down_.process(input, output);
}

template <class T>
void PolyphaseFir<T>::reset() {
  up_.reset();
  down_.reset();
}

template <class T>
double PolyphaseFir<T>::latency(uint32_t factor) const {
  const double a = static_cast<double>(factor);
  return static_cast<double>((up_.taps() - 1) / 2) / a +
         static_cast<double>((down_.taps() - 1) / 2) / a;
}

template <class T, std::size_t Taps>
void HalfBandFirUp<T, Taps>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t total = std::min(input.size(), output.size() / 2);
  HalfBandUpKernel<T, kM, kK> kernel{coefs_.data(), buf_.data(), input.data(), total,
                                     output.data()};
  quorvane_simd::run_kernel(set_, kernel);
}

template <class T, std::size_t Taps>
void HalfBandFirDown<T, Taps>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t total = std::min(input.size() / 2, output.size());
  HalfBandDownKernel<T, kM, kK> kernel{coefs_.data(), even_.data(), odd_.data(),
                                       input.data(),  total,        output.data()};
  quorvane_simd::run_kernel(set_, kernel);
}

template <class T, std::size_t Taps>
std::array<T, HalfBandFir<T, Taps>::kK> HalfBandFir<T, Taps>::narrow(
    std::span<const double> coefficients) {
  if (coefficients.size() != kK) base::fatal("half-band coefficient count does not match the stage");
  std::array<T, kK> out{};
  for (std::size_t i = 0; i < kK; ++i) out[i] = static_cast<T>(coefficients[i]);
  return out;
}

template <class T, std::size_t Taps>
HalfBandFir<T, Taps>::HalfBandFir(std::span<const double> coefficients,
                                  quorvane_simd::InstructionSet set)
    : up_(narrow(coefficients), set), down_(narrow(coefficients), set) {}

template <class T, std::size_t Taps>
T& HalfBandFir<T, Taps>::state_ref(std::size_t index) {
  if (index < kM) return up_.buffer()[index];
  index -= kM;
  if (index < kM) return down_.even_buffer()[index];
  return down_.odd_buffer()[index - kM];
}

template <class T, std::size_t Taps>
double HalfBandFir<T, Taps>::get_state(std::size_t index) const {
  return static_cast<double>(const_cast<HalfBandFir*>(this)->state_ref(index));
}

template <class T, std::size_t Taps>
void HalfBandFir<T, Taps>::set_state(std::size_t index, double value) {
  state_ref(index) = static_cast<T>(value);
}

template class PolyphaseFirUp<float>;
template class PolyphaseFirUp<double>;
template class PolyphaseFirDown<float>;
template class PolyphaseFirDown<double>;
template class PolyphaseFir<float>;
template class PolyphaseFir<double>;
template class HalfBandFirUp<float, 15>;
template class HalfBandFirUp<double, 15>;
template class HalfBandFirUp<float, 23>;
template class HalfBandFirUp<double, 23>;
template class HalfBandFirUp<float, 47>;
template class HalfBandFirUp<double, 47>;
template class HalfBandFirDown<float, 15>;
template class HalfBandFirDown<double, 15>;
template class HalfBandFirDown<float, 23>;
template class HalfBandFirDown<double, 23>;
template class HalfBandFirDown<float, 47>;
template class HalfBandFirDown<double, 47>;
template class HalfBandFir<float, 15>;
template class HalfBandFir<double, 15>;
template class HalfBandFir<float, 23>;
template class HalfBandFir<double, 23>;
template class HalfBandFir<float, 47>;
template class HalfBandFir<double, 47>;

}  // namespace quorvane_oversampling
