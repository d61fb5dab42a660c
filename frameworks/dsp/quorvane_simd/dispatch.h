// Runs a kernel compiled for the instruction set chosen at activation. A kernel is a small
// object whose `template <InstructionSet Set> void run()` (and everything it calls in its
// loops) is inlined; `run_kernel` instantiates it twice, once in a function built for the
// baseline and once in one built for AVX2+FMA, so the same source is vectorised for each.
// Any thread; no allocation.
#pragma once

#include "quorvane_simd/instruction_set.h"

namespace quorvane_simd {

namespace detail {

template <class Kernel>
[[gnu::noinline]] void run_sse2(Kernel& kernel) {
  kernel.template run<InstructionSet::Sse2>();
}

template <class Kernel>
[[gnu::noinline]] QUORVANE_TARGET_AVX2_FMA void run_avx2_fma(Kernel& kernel) {
  kernel.template run<InstructionSet::Avx2Fma>();
}

}  // namespace detail

template <class Kernel>
inline void run_kernel(InstructionSet set, Kernel& kernel) {
  if (set == InstructionSet::Avx2Fma) {
    detail::run_avx2_fma(kernel);
  } else {
    detail::run_sse2(kernel);
  }
}

// a * b + c, rounded once where the kernel is built for FMA, else as written.
template <InstructionSet Set, class T>
[[gnu::always_inline]] inline T multiply_add(T a, T b, T c) {
  if constexpr (Set == InstructionSet::Avx2Fma) {
    if constexpr (sizeof(T) == 4) {
      return __builtin_fmaf(a, b, c);
    } else {
      return __builtin_fma(a, b, c);
    }
  } else {
    return a * b + c;
  }
}

}  // namespace quorvane_simd
