// Inner loops of the FIR stages. Each output's sum is formed tap by tap in one fixed order, so
// results do not depend on block sizes and the compiler needs no reassociation to vectorise.
// The half-band kernels, whose tap counts are known at compile time, loop over the samples of
// a chunk with the taps unrolled inside (the sums stay in registers); the polyphase kernels,
// with run-time phase lengths, take a few taps per pass and keep the sums in memory between.
// Each kernel is inlined into the loop of its stage, which `quorvane_simd::run_kernel` builds
// once per instruction set; the AVX2+FMA build fuses each tap's multiply and add.
#pragma once

#include <cstddef>

#include "quorvane_oversampling/fir.h"
#include "quorvane_simd/dispatch.h"

namespace quorvane_oversampling::detail {

using quorvane_simd::InstructionSet;
using quorvane_simd::multiply_add;

// acc[m] = sum over l of coefs[l] * newest[m - l], m < count. A symmetric set
// (coefs[l] == coefs[len - 1 - l]) adds the mirrored samples before multiplying. The taps go
// four to a pass over the chunk: each output still adds its terms one at a time in tap order,
// but loads and stores its running sum a quarter as often.
template <InstructionSet Set, class T>
[[gnu::always_inline]] inline void fir_phase(const T* __restrict coefs, std::size_t len,
                                             bool symmetric, const T* __restrict newest,
                                             std::size_t count, T* __restrict acc) {
  for (std::size_t m = 0; m < count; ++m) acc[m] = T(0);
  if (len == 0) return;
  std::size_t l = 0;
  if (symmetric) {
    const std::size_t half = len / 2;
    for (; l + 4 <= half; l += 4) {
      const T c0 = coefs[l];
      const T c1 = coefs[l + 1];
      const T c2 = coefs[l + 2];
      const T c3 = coefs[l + 3];
      const T* a0 = newest - l;
      const T* a1 = a0 - 1;
      const T* a2 = a0 - 2;
      const T* a3 = a0 - 3;
      const T* b0 = newest - (len - 1 - l);
      const T* b1 = b0 + 1;
      const T* b2 = b0 + 2;
      const T* b3 = b0 + 3;
      for (std::size_t m = 0; m < count; ++m) {
        T sum = acc[m];
        sum = multiply_add<Set>(c0, a0[m] + b0[m], sum);
        sum = multiply_add<Set>(c1, a1[m] + b1[m], sum);
        sum = multiply_add<Set>(c2, a2[m] + b2[m], sum);
        sum = multiply_add<Set>(c3, a3[m] + b3[m], sum);
        acc[m] = sum;
      }
    }
    for (; l < half; ++l) {
      const T c = coefs[l];
      const T* a = newest - l;
      const T* b = newest - (len - 1 - l);
      for (std::size_t m = 0; m < count; ++m) acc[m] = multiply_add<Set>(c, a[m] + b[m], acc[m]);
    }
    if (len % 2 == 1) {
      const T c = coefs[half];
      const T* a = newest - half;
      for (std::size_t m = 0; m < count; ++m) acc[m] = multiply_add<Set>(c, a[m], acc[m]);
    }
    return;
  }
  for (; l + 4 <= len; l += 4) {
    const T c0 = coefs[l];
    const T c1 = coefs[l + 1];
    const T c2 = coefs[l + 2];
    const T c3 = coefs[l + 3];
    const T* a0 = newest - l;
    const T* a1 = a0 - 1;
    const T* a2 = a0 - 2;
    const T* a3 = a0 - 3;
    for (std::size_t m = 0; m < count; ++m) {
      T sum = acc[m];
      sum = multiply_add<Set>(c0, a0[m], sum);
      sum = multiply_add<Set>(c1, a1[m], sum);
      sum = multiply_add<Set>(c2, a2[m], sum);
      sum = multiply_add<Set>(c3, a3[m], sum);
      acc[m] = sum;
    }
  }
  for (; l < len; ++l) {
    const T c = coefs[l];
    const T* a = newest - l;
    for (std::size_t m = 0; m < count; ++m) acc[m] = multiply_add<Set>(c, a[m], acc[m]);
  }
}

template <class T>
[[gnu::always_inline]] inline void interleave(const T* __restrict first, const T* __restrict second,
                                              std::size_t count, T* __restrict out) {
  for (std::size_t m = 0; m < count; ++m) {
    out[2 * m] = first[m];
    out[2 * m + 1] = second[m];
  }
}

template <class T>
[[gnu::always_inline]] inline void deinterleave(const T* __restrict in, std::size_t count,
                                                T* __restrict even, T* __restrict odd) {
  for (std::size_t m = 0; m < count; ++m) {
    even[m] = in[2 * m];
    odd[m] = in[2 * m + 1];
  }
}

template <class T>
[[gnu::always_inline]] inline void add_into(T* __restrict acc, const T* __restrict other,
                                            std::size_t count) {
  for (std::size_t m = 0; m < count; ++m) acc[m] += other[m];
}

// The sum of the K symmetric pairs around `newest[m]`: coefs[i] belongs to the odd distance
// k = M - 2i, and its two samples are added before multiplying. Inlined into loops over m with
// the taps unrolled, so the sums stay in registers.
template <InstructionSet Set, class T, std::size_t M, std::size_t K>
[[gnu::always_inline]] inline T halfband_sum(const T* __restrict coefs, const T* __restrict newest,
                                             std::size_t m) {
  constexpr std::ptrdiff_t kM = static_cast<std::ptrdiff_t>(M);
  T sum = T(0);
#pragma GCC unroll 16
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(K); ++i) {
    const std::ptrdiff_t k = kM - 2 * i;
    const T* a = newest + (k - 1) / 2 - (kM - 1) / 2;
    const T* b = newest - (kM + 1) / 2 - (k - 1) / 2;
    sum = multiply_add<Set>(coefs[i], a[m] + b[m], sum);
  }
  return sum;
}

// Half-band interpolation: buf holds M history samples followed by the chunk. The odd output
// passes the centre sample through.
template <InstructionSet Set, class T, std::size_t M, std::size_t K>
[[gnu::always_inline]] inline void halfband_up(const T* __restrict coefs, const T* __restrict buf,
                                               std::size_t count, T* __restrict out) {
  constexpr std::ptrdiff_t kM = static_cast<std::ptrdiff_t>(M);
  const T* newest = buf + M;
  const T* centre = newest - (kM - 1) / 2;
  for (std::size_t m = 0; m < count; ++m) {
    out[2 * m] = halfband_sum<Set, T, M, K>(coefs, newest, m);
    out[2 * m + 1] = centre[m];
  }
}

// Half-band decimation: even holds M history samples of x[2n] then the chunk, odd holds K
// history samples of x[2n + 1] then the chunk.
template <InstructionSet Set, class T, std::size_t M, std::size_t K>
[[gnu::always_inline]] inline void halfband_down(const T* __restrict coefs,
                                                 const T* __restrict even, const T* __restrict odd,
                                                 std::size_t count, T* __restrict out) {
  for (std::size_t n = 0; n < count; ++n) {
    out[n] = T(0.5) * (halfband_sum<Set, T, M, K>(coefs, even + M, n) + odd[n]);
  }
}

}  // namespace quorvane_oversampling::detail
