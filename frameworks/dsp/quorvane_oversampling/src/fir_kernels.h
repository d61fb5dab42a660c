// Inner loops of the FIR stages. Every loop runs over the samples of one chunk with the
// coefficient index outside, so the compiler can vectorise it without reassociating sums, and
// each output's sum is formed in the same order whatever the block sizes are.
#pragma once

#include <cstddef>

#include "quorvane_oversampling/fir.h"

namespace quorvane_oversampling::detail {

// acc[m] = sum over l of coefs[l] * newest[m - l], m < count. A symmetric set
// (coefs[l] == coefs[len - 1 - l]) adds the mirrored samples before multiplying.
template <class T>
inline void fir_phase(const T* __restrict coefs, std::size_t len, bool symmetric,
                      const T* __restrict newest, std::size_t count, T* __restrict acc) {
  for (std::size_t m = 0; m < count; ++m) acc[m] = T(0);
  if (len == 0) return;
  if (symmetric) {
    const std::size_t half = len / 2;
    for (std::size_t l = 0; l < half; ++l) {
      const T c = coefs[l];
      const T* a = newest - l;
      const T* b = newest - (len - 1 - l);
      for (std::size_t m = 0; m < count; ++m) acc[m] += c * (a[m] + b[m]);
    }
    if (len % 2 == 1) {
      const T c = coefs[half];
      const T* a = newest - half;
      for (std::size_t m = 0; m < count; ++m) acc[m] += c * a[m];
    }
    return;
  }
  for (std::size_t l = 0; l < len; ++l) {
    const T c = coefs[l];
    const T* a = newest - l;
    for (std::size_t m = 0; m < count; ++m) acc[m] += c * a[m];
  }
}

template <class T>
inline void interleave(const T* __restrict first, const T* __restrict second, std::size_t count,
                       T* __restrict out) {
  for (std::size_t m = 0; m < count; ++m) {
    out[2 * m] = first[m];
    out[2 * m + 1] = second[m];
  }
}

template <class T>
inline void deinterleave(const T* __restrict in, std::size_t count, T* __restrict even,
                         T* __restrict odd) {
  for (std::size_t m = 0; m < count; ++m) {
    even[m] = in[2 * m];
    odd[m] = in[2 * m + 1];
  }
}

template <class T>
inline void add_into(T* __restrict acc, const T* __restrict other, std::size_t count) {
  for (std::size_t m = 0; m < count; ++m) acc[m] += other[m];
}

// Half-band interpolation: buf holds M history samples followed by the chunk. coefs[i] belongs
// to the odd distance k = M - 2i; its two samples are added before multiplying. The odd output
// passes the centre sample through.
template <class T, std::size_t M, std::size_t K>
inline void halfband_up(const T* __restrict coefs, const T* __restrict buf, std::size_t count,
                        T* __restrict out) {
  constexpr std::ptrdiff_t kM = static_cast<std::ptrdiff_t>(M);
  alignas(64) T acc[kFirChunk];
  const T* newest = buf + M;
  for (std::size_t m = 0; m < count; ++m) acc[m] = T(0);
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(K); ++i) {
    const std::ptrdiff_t k = kM - 2 * i;
    const T c = coefs[i];
    const T* a = newest + (k - 1) / 2 - (kM - 1) / 2;
    const T* b = newest - (kM + 1) / 2 - (k - 1) / 2;
    for (std::size_t m = 0; m < count; ++m) acc[m] += c * (a[m] + b[m]);
  }
  interleave(acc, newest - (kM - 1) / 2, count, out);
}

// Half-band decimation: even holds M history samples of x[2n] then the chunk, odd holds K
// history samples of x[2n + 1] then the chunk.
template <class T, std::size_t M, std::size_t K>
inline void halfband_down(const T* __restrict coefs, const T* __restrict even,
                          const T* __restrict odd, std::size_t count, T* __restrict out) {
  constexpr std::ptrdiff_t kM = static_cast<std::ptrdiff_t>(M);
  alignas(64) T acc[kFirChunk];
  const T* newest = even + M;
  for (std::size_t n = 0; n < count; ++n) acc[n] = T(0);
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(K); ++i) {
    const std::ptrdiff_t k = kM - 2 * i;
    const T c = coefs[i];
    const T* a = newest + (k - 1) / 2 - (kM - 1) / 2;
    const T* b = newest - (kM + 1) / 2 - (k - 1) / 2;
    for (std::size_t n = 0; n < count; ++n) acc[n] += c * (a[n] + b[n]);
  }
  for (std::size_t n = 0; n < count; ++n) out[n] = T(0.5) * (acc[n] + odd[n]);
}

}  // namespace quorvane_oversampling::detail
