// The minimum-phase chains a stage bank keeps ready: for each of a list of orders, one chain
// per channel. A chain may be marked to be cleared before its next use, as the linear-phase
// chain sets' (cascade.h). Built on the activation thread; used by one thread at a time
// afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_oversampling/cascade.h"

namespace quorvane_oversampling {

template <class T>
class IirBank {
 public:
  struct Entry {
    uint32_t order;
    std::array<StageChain<T>, 2> chains;
    // Per channel: marked to be cleared before its next use.
    std::array<bool, 2> clear_pending{};
  };

  // Every order must be supported; n stages per chain.
  IirBank(std::span<const uint32_t> orders, unsigned n,
          quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  // The two chains (channel 0, channel 1) of an order; stops the program for an order
  // without a design.
  static std::array<StageChain<T>, 2> for_order(
      uint32_t order, unsigned n,
      quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  // The chain to run of the first entry with this order (cleared first when it was marked), or
  // null when the bank holds no such order.
  StageChain<T>* cascade(uint32_t order, std::size_t channel);
  void clear_before_use();
  void reset();

  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace quorvane_oversampling
