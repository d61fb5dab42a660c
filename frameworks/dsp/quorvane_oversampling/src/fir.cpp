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

// Moves the last `hist` samples of the `hist + used` valid ones to the front.
template <class T>
void keep_history(T* buf, std::size_t hist, std::size_t used) {
  std::copy(buf + used, buf + used + hist, buf);
}

}  // namespace

template <class T>
PolyphaseFirUp<T>::PolyphaseFirUp(std::span<const double> coefficients)
    : taps_(coefficients.size()), hist_((coefficients.size() - 1) / 2) {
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
  alignas(64) T acc_even[kFirChunk];
  alignas(64) T acc_odd[kFirChunk];
  for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
    const std::size_t count = std::min(kFirChunk, total - pos);
    std::copy_n(input.data() + pos, count, buf_.data() + hist_);
    const T* newest = buf_.data() + hist_;
    detail::fir_phase(even_.data(), even_.size(), symmetric_, newest, count, acc_even);
    detail::fir_phase(odd_.data(), odd_.size(), symmetric_, newest, count, acc_odd);
    detail::interleave(acc_even, acc_odd, count, output.data() + 2 * pos);
    keep_history(buf_.data(), hist_, count);
  }
}

template <class T>
void PolyphaseFirUp<T>::reset() {
  std::fill(buf_.begin(), buf_.end(), T(0));
}

template <class T>
PolyphaseFirDown<T>::PolyphaseFirDown(std::span<const double> coefficients)
    : taps_(coefficients.size()),
      hist_even_((coefficients.size() - 1) / 2),
      hist_odd_((coefficients.size() - 1) / 2) {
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
  alignas(64) T acc_odd[kFirChunk];
  for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
    const std::size_t count = std::min(kFirChunk, total - pos);
    detail::deinterleave(input.data() + 2 * pos, count, even_buf_.data() + hist_even_,
                         odd_buf_.data() + hist_odd_);
    T* out = output.data() + pos;
    // x[2j + 1] first counts in output j + 1, hence the odd phase ends one sample earlier.
    detail::fir_phase(even_.data(), even_.size(), even_symmetric_, even_buf_.data() + hist_even_,
                      count, out);
    if (!odd_.empty()) {
      detail::fir_phase(odd_.data(), odd_.size(), odd_symmetric_,
                        odd_buf_.data() + hist_odd_ - 1, count, acc_odd);
      detail::add_into(out, acc_odd, count);
    }
    keep_history(even_buf_.data(), hist_even_, count);
    keep_history(odd_buf_.data(), hist_odd_, count);
  }
}

template <class T>
void PolyphaseFirDown<T>::reset() {
  std::fill(even_buf_.begin(), even_buf_.end(), T(0));
  std::fill(odd_buf_.begin(), odd_buf_.end(), T(0));
}

template <class T>
PolyphaseFir<T>::PolyphaseFir(std::span<const double> up_coefficients,
                              std::span<const double> down_coefficients)
    : up_(up_coefficients), down_(down_coefficients) {}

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
  for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
    const std::size_t count = std::min(kFirChunk, total - pos);
    std::copy_n(input.data() + pos, count, buf_.data() + kM);
    detail::halfband_up<T, kM, kK>(coefs_.data(), buf_.data(), count, output.data() + 2 * pos);
    keep_history(buf_.data(), kM, count);
  }
}

template <class T, std::size_t Taps>
void HalfBandFirDown<T, Taps>::process(std::span<const T> input, std::span<T> output) {
  const std::size_t total = std::min(input.size() / 2, output.size());
  for (std::size_t pos = 0; pos < total; pos += kFirChunk) {
    const std::size_t count = std::min(kFirChunk, total - pos);
    detail::deinterleave(input.data() + 2 * pos, count, even_.data() + kM, odd_.data() + kK);
    detail::halfband_down<T, kM, kK>(coefs_.data(), even_.data(), odd_.data(), count,
                                     output.data() + pos);
    keep_history(even_.data(), kM, count);
    keep_history(odd_.data(), kK, count);
  }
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
HalfBandFir<T, Taps>::HalfBandFir(std::span<const double> coefficients)
    : up_(narrow(coefficients)), down_(narrow(coefficients)) {}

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
