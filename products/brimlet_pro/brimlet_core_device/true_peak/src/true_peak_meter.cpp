#include "true_peak/true_peak_meter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "quorvane_simd/dispatch.h"

namespace brimlet_core_device::true_peak {
namespace {

constexpr std::size_t kTaps = 12;
constexpr std::size_t kPhases = 4;
constexpr float kTop = std::numeric_limits<float>::max();

// BS.1770 Annex 2 interpolation filter, phase by phase; tap 0 weighs the newest sample.
constexpr float kPhaseTaps[kPhases][kTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f,
     -0.0594482421875f, 0.1373291015625f, 0.9721679687500f, -0.1022949218750f,
     0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f,
     -0.1665039062500f, 0.4650878906250f, 0.7797851562500f, -0.2003173828125f,
     0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f,
     -0.2003173828125f, 0.7797851562500f, 0.4650878906250f, -0.1665039062500f,
     0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f,
     -0.1022949218750f, 0.9721679687500f, 0.1373291015625f, -0.0594482421875f,
     0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f},
};

// The largest interpolated magnitude of one chunk, as a kernel of `quorvane_simd::run_kernel`.
// Each output sums its taps in the standard's order with separate multiplies and adds in every
// instruction set, so all of them read the same peak. The taps are unrolled inside the loop
// over the samples, which keeps the sums in registers and vectorises across samples.
struct ChunkPeak {
  const float* x;  // x[i - k] reaches back into the history
  std::size_t n;
  float peak = 0.0f;

  template <quorvane_simd::InstructionSet>
  [[gnu::always_inline]] void run() {
    // Bit patterns of the (never negative, never NaN) candidates, whose integer maximum is the
    // float maximum and vectorises where a float maximum must keep NaN ordering.
    int32_t best[TruePeakMeter::kChunk];
    for (std::size_t i = 0; i < n; ++i) {
      // The peak between samples is never below the sample itself, which the interpolation
      // reads low where the signal has content near half the sample rate.
      float candidate = TruePeakMeter::magnitude(x[i]);
#pragma GCC unroll 4
      for (std::size_t p = 0; p < kPhases; ++p) {
        float out = 0.0f;
#pragma GCC unroll 12
        for (std::size_t k = 0; k < kTaps; ++k) out += kPhaseTaps[p][k] * x[i - k];
        // Outputs that interpolate through a NaN or an infinity never win: the bad sample
        // itself reads as an overload, the samples around it as they are.
        const float a = std::fabs(out);
        candidate = a > candidate && a <= kTop ? a : candidate;
      }
      best[i] = std::bit_cast<int32_t>(candidate);
    }
    int32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) largest = largest < best[i] ? best[i] : largest;
    peak = std::bit_cast<float>(largest);
  }
};

}  // namespace

TruePeakMeter::TruePeakMeter(double sample_rate, quorvane_simd::InstructionSet set)
    : sample_peak_only_(sample_rate > 96000.0), set_(set) {}

void TruePeakMeter::push_all(std::span<const float> x) {
  if (sample_peak_only_) {
    for (float v : x) raise(magnitude(v));
    return;
  }
  while (!x.empty()) {
    const std::size_t count = std::min<std::size_t>(x.size(), kChunk - pending_);
    std::copy_n(x.data(), count, samples_.data() + kHistory + pending_);
    pending_ += count;
    x = x.subspan(count);
    if (pending_ == kChunk) process_chunk();
  }
}

void TruePeakMeter::process_chunk() {
  const std::size_t n = pending_;
  if (n == 0) return;
  ChunkPeak kernel{samples_.data() + kHistory, n};
  quorvane_simd::run_kernel(set_, kernel);
  raise(kernel.peak);
  for (std::size_t i = 0; i < kHistory; ++i) samples_[i] = samples_[n + i];
  pending_ = 0;
}

float TruePeakMeter::take() {
  process_chunk();
  const float m = maximum_;
  maximum_ = 0.0f;
  return m;
}

}  // namespace brimlet_core_device::true_peak
