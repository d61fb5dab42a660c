// The interpolation rule of every crossfade in the chain, written so that weights of exactly 0
// or 1 (and equal ends) pass a sample bit for bit: unity settings must not colour the signal.
// Pure; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace brimlet_core_device::precision_processor {

template <class S>
inline bool bit_equal(S a, S b) {
  using Bits = std::conditional_t<sizeof(S) == 8, uint64_t, uint32_t>;
  return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

// a at t = 0 or when a and b are bit-equal, b at t = 1, else a + (b − a)·t.
template <class S>
inline S lerp(S a, S b, S t) {
  if (t == S(0) || bit_equal(a, b)) return a;
  if (t == S(1)) return b;
  return a + (b - a) * t;
}

// `lerp` written as selections of values computed in any case: no branch, so that loops of it
// vectorise.
template <class S>
inline S blend_of(S a, S b, S t) {
  const S mixed = a + (b - a) * t;
  const S moved = t == S(1) ? b : mixed;
  return (t == S(0) || bit_equal(a, b)) ? a : moved;
}

// Judged on the bits: with denormals-are-zero on, comparisons would see a subnormal as zero.
template <class S>
inline bool is_subnormal(S x) {
  if constexpr (sizeof(S) == 8) {
    const uint64_t b = std::bit_cast<uint64_t>(x);
    return (b & 0x7ff0000000000000ull) == 0 && (b & 0x000fffffffffffffull) != 0;
  } else {
    const uint32_t b = std::bit_cast<uint32_t>(x);
    return (b & 0x7f800000u) == 0 && (b & 0x007fffffu) != 0;
  }
}

}  // namespace brimlet_core_device::precision_processor
