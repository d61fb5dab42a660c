/*
 * Holds, for each requested order, two identical IIR stage chains, one per channel, built in the
 * constructor, and hands them out by order and channel. Clearing works in two ways: reset() wipes
 * all chains at once, while clear_before_use() only marks them, and the next cascade() call for a
 * chain wipes it before returning it. An unsupported order stops the program at construction,
 * whereas looking up an order the bank lacks gives null.
 */
#include "quorvane_oversampling/iir_bank.h"

#include "base/fatal.h"

namespace quorvane_oversampling {

template <class T>
IirBank<T>::IirBank(std::span<const uint32_t> orders, unsigned n,
                    quorvane_simd::InstructionSet set) {
  entries_.reserve(orders.size());
  for (uint32_t order : orders) entries_.push_back(Entry{order, for_order(order, n, set)});
}

template <class T>
std::array<StageChain<T>, 2> IirBank<T>::for_order(uint32_t order, unsigned n,
                                                   quorvane_simd::InstructionSet set) {
  auto first = build_iir_cascade<T>(order, n, set);
  auto second = build_iir_cascade<T>(order, n, set);
  if (!first || !second) base::fatal("supported IIR order");
  return {std::move(*first), std::move(*second)};
}

template <class T>
StageChain<T>* IirBank<T>::cascade(uint32_t order, std::size_t channel) {
  for (auto& entry : entries_) {
    if (entry.order != order) continue;
    // Only this channel's mark is dropped, so the other channel's chain is still wiped at its own
    // next lookup.
    if (entry.clear_pending[channel]) {
      reset_stages(entry.chains[channel]);
      entry.clear_pending[channel] = false;
    }
    return &entry.chains[channel];
  }
  return nullptr;
}

template <class T>
void IirBank<T>::clear_before_use() {
  for (auto& entry : entries_) entry.clear_pending.fill(true);
}

template <class T>
void IirBank<T>::reset() {
  for (auto& entry : entries_) {
    for (auto& chain : entry.chains) reset_stages(chain);
    entry.clear_pending.fill(false);
  }
}

template class IirBank<float>;
template class IirBank<double>;

}  // namespace quorvane_oversampling
