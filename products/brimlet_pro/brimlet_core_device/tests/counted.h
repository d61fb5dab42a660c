// Test helper: a payload that counts how often a live value is destroyed (moving leaves a value
// that does not count), large enough to need a heap cell of its own inside a std::any.
#pragma once

#include <utility>

namespace brimlet_core_device::fixtures {

struct Counted {
  static inline int destroyed = 0;
  bool live = true;
  char bulk[64] = {};
  Counted() = default;
  Counted(const Counted& other) : live(other.live) {}
  Counted(Counted&& other) noexcept : live(std::exchange(other.live, false)) {}
  ~Counted() {
    if (live) ++destroyed;
  }
};

}  // namespace brimlet_core_device::fixtures
