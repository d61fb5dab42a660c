/*
 * Runs each channel's residual down to the base rate through a work cascade and a filter set
 * chosen by stage count. The caller fills the span from input_mut() before calling output(), which
 * filters that same buffer.
 */
#include "oversampling/residual.h"

#include <algorithm>

namespace brimlet_core_device::oversampling {

using quorvane_oversampling::Cascade;
using quorvane_oversampling::FirCascadeSet;

template <class T>
ResidualPath<T>::ResidualPath(uint64_t max_block, quorvane_simd::InstructionSet set)
    : work_{Cascade<T>(max_block, 64), Cascade<T>(max_block, 64)} {
  linear_.reserve(6);
  for (unsigned k = 1; k <= 6; ++k) linear_.emplace_back(k, set);
}

template <class T>
std::span<T> ResidualPath<T>::input_mut(std::size_t channel, std::size_t oversampled_len) {
  return work_[channel].input_mut(oversampled_len);
}

template <class T>
void ResidualPath<T>::output(std::size_t channel, unsigned stages, bool adaa, std::span<T> r) {
  // Keeps the index within the six sets: 0 stages uses the first, more than 6 the last.
  const std::size_t entry = stages == 0 ? 0 : std::min(stages, 6u) - 1;
  // The flag is inverted: the chain is asked for with true when ADAA is off.
  auto& chain = linear_[entry].chain(!adaa, channel);
  Cascade<T>& work = work_[channel];
  work.downsample(chain, stages);
  const std::span<T> result = work.output();
  // If the result is shorter than r, the rest of r keeps its old contents.
  std::copy_n(result.data(), std::min(result.size(), r.size()), r.data());
}

template <class T>
void ResidualPath<T>::clear_before_use() {
  for (auto& set : linear_) set.clear_before_use();
}

template class ResidualPath<float>;
template class ResidualPath<double>;

}  // namespace brimlet_core_device::oversampling
