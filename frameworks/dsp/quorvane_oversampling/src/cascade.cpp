#include "quorvane_oversampling/cascade.h"

#include <bit>

#include "base/fatal.h"
#include "quorvane_oversampling/design.h"
#include "quorvane_oversampling/fir.h"
#include "quorvane_oversampling/iir.h"

namespace quorvane_oversampling {

template <class T>
Cascade<T>::Cascade(std::size_t max_block, std::size_t max_factor) {
  if (!std::has_single_bit(max_factor)) base::fatal("assertion failed: max_factor.is_power_of_two()");
  const uint64_t block = max_block;
  const uint64_t factor = max_factor;
  if (block != 0 && factor > UINT64_MAX / block) base::fatal("oversampling capacity overflow");
  capacity_ = static_cast<std::size_t>(block * factor);
  buffers_[0].assign(capacity_, T(0));
  buffers_[1].assign(capacity_, T(0));
}

template <class T>
std::span<T> Cascade<T>::input_mut(std::size_t length) {
  current_ = 0;
  length_ = std::min(length, capacity_);
  return {buffers_[0].data(), length_};
}

template <class T>
void Cascade<T>::load(std::span<const T> input) {
  std::span<T> dst = input_mut(input.size());
  std::copy_n(input.data(), dst.size(), dst.data());
}

template <class T>
void Cascade<T>::upsample(StageChain<T>& chain, std::size_t n) {
  n = std::min(n, chain.size());
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t out_len = std::min(2 * length_, capacity_);
    const int other = 1 - current_;
    chain[s]->upsample({buffers_[current_].data(), length_}, {buffers_[other].data(), out_len});
    current_ = other;
    length_ = out_len;
  }
}

template <class T>
void Cascade<T>::downsample(StageChain<T>& chain, std::size_t n) {
  n = std::min(n, chain.size());
  for (std::size_t s = n; s-- > 0;) {
    const std::size_t out_len = length_ / 2;
    const int other = 1 - current_;
    chain[s]->downsample({buffers_[current_].data(), length_}, {buffers_[other].data(), out_len});
    current_ = other;
    length_ = out_len;
  }
}

template <class T>
std::span<T> Cascade<T>::output() {
  return {buffers_[current_].data(), length_};
}

template <class T>
StageChain<T> build_fir_cascade(unsigned n, bool plain) {
  const FirPrototypeSet& designs = FIR_PROTOTYPE.get();
  const std::size_t entry = n == 0 ? 0 : std::min(n, 6u) - 1;
  const std::vector<double>& down = plain ? designs.prototype : designs.compensated[entry];
  StageChain<T> chain;
  chain.push_back(std::make_unique<PolyphaseFir<T>>(designs.prototype, down));
  for (unsigned j = 1; j < n; ++j) chain.push_back(design_halfband_stage<T>(n, j));
  return chain;
}

template <class T>
std::optional<StageChain<T>> build_iir_cascade(uint32_t order, unsigned n) {
  if (!make_allpass_halfband<T>(order)) return std::nullopt;
  StageChain<T> chain;
  for (unsigned j = 0; j < n; ++j) chain.push_back(make_allpass_halfband<T>(order));
  return chain;
}

template <class T>
FirCascadeSet<T>::FirCascadeSet(unsigned n)
    : chains_{build_fir_cascade<T>(n, true), build_fir_cascade<T>(n, true),
              build_fir_cascade<T>(n, false), build_fir_cascade<T>(n, false)} {}

std::optional<double> cascade_latency(bool minimum_phase, uint32_t order, unsigned stages) {
  StageChain<double> chain;
  if (minimum_phase) {
    auto built = build_iir_cascade<double>(order, stages);
    if (!built) return std::nullopt;
    chain = std::move(*built);
  } else {
    chain = build_fir_cascade<double>(stages, true);
  }
  double sum = -0.0;
  for (unsigned i = 0; i < stages && i < chain.size(); ++i) {
    sum += chain[i]->latency(uint32_t{1} << (i + 1));
  }
  return sum;
}

template class Cascade<float>;
template class Cascade<double>;
template class FirCascadeSet<float>;
template class FirCascadeSet<double>;
template StageChain<float> build_fir_cascade<float>(unsigned, bool);
template StageChain<double> build_fir_cascade<double>(unsigned, bool);
template std::optional<StageChain<float>> build_iir_cascade<float>(uint32_t, unsigned);
template std::optional<StageChain<double>> build_iir_cascade<double>(uint32_t, unsigned);

}  // namespace quorvane_oversampling
