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
template <class Pass>
void Cascade<T>::pass_pair(Cascade& other, std::size_t out_len, Pass pass) {
  const int next = 1 - current_;
  const int other_next = 1 - other.current_;
  pass(std::span<const T>(buffers_[current_].data(), length_),
       std::span<T>(buffers_[next].data(), out_len),
       std::span<const T>(other.buffers_[other.current_].data(), other.length_),
       std::span<T>(other.buffers_[other_next].data(), out_len));
  current_ = next;
  other.current_ = other_next;
  length_ = other.length_ = out_len;
}

template <class T>
void Cascade<T>::upsample_pair(Cascade& other, StageChain<T>& chain, StageChain<T>& other_chain,
                               std::size_t n) {
  n = std::min({n, chain.size(), other_chain.size()});
  if (length_ != other.length_ || capacity_ != other.capacity_) {
    upsample(chain, n);
    other.upsample(other_chain, n);
    return;
  }
  for (std::size_t s = 0; s < n; ++s) {
    pass_pair(other, std::min(2 * length_, capacity_),
              [&](auto in0, auto out0, auto in1, auto out1) {
                chain[s]->upsample_pair(*other_chain[s], in0, out0, in1, out1);
              });
  }
}

template <class T>
void Cascade<T>::downsample_pair(Cascade& other, StageChain<T>& chain, StageChain<T>& other_chain,
                                 std::size_t n) {
  n = std::min({n, chain.size(), other_chain.size()});
  if (length_ != other.length_) {
    downsample(chain, n);
    other.downsample(other_chain, n);
    return;
  }
  for (std::size_t s = n; s-- > 0;) {
    pass_pair(other, length_ / 2, [&](auto in0, auto out0, auto in1, auto out1) {
      chain[s]->downsample_pair(*other_chain[s], in0, out0, in1, out1);
    });
  }
}

template <class T>
std::span<T> Cascade<T>::output() {
  return {buffers_[current_].data(), length_};
}

template <class T>
StageChain<T> build_fir_cascade(unsigned n, bool plain, quorvane_simd::InstructionSet set) {
  const FirPrototypeSet& designs = FIR_PROTOTYPE.get();
  const std::size_t entry = n == 0 ? 0 : std::min(n, 6u) - 1;
  const std::vector<double>& down = plain ? designs.prototype : designs.compensated[entry];
  StageChain<T> chain;
  chain.push_back(std::make_unique<PolyphaseFir<T>>(designs.prototype, down, set));
  for (unsigned j = 1; j < n; ++j) chain.push_back(design_halfband_stage<T>(n, j, set));
  return chain;
}

template <class T>
std::optional<StageChain<T>> build_iir_cascade(uint32_t order, unsigned n,
                                               quorvane_simd::InstructionSet set) {
  if (!make_allpass_halfband<T>(order, set)) return std::nullopt;
  StageChain<T> chain;
  for (unsigned j = 0; j < n; ++j) chain.push_back(make_allpass_halfband<T>(order, set));
  return chain;
}

template <class T>
FirCascadeSet<T>::FirCascadeSet(unsigned n, quorvane_simd::InstructionSet set)
    : chains_{build_fir_cascade<T>(n, true, set), build_fir_cascade<T>(n, true, set),
              build_fir_cascade<T>(n, false, set), build_fir_cascade<T>(n, false, set)} {}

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
template StageChain<float> build_fir_cascade<float>(unsigned, bool, quorvane_simd::InstructionSet);
template StageChain<double> build_fir_cascade<double>(unsigned, bool,
                                                      quorvane_simd::InstructionSet);
template std::optional<StageChain<float>> build_iir_cascade<float>(uint32_t, unsigned,
                                                                   quorvane_simd::InstructionSet);
template std::optional<StageChain<double>> build_iir_cascade<double>(uint32_t, unsigned,
                                                                     quorvane_simd::InstructionSet);

}  // namespace quorvane_oversampling
