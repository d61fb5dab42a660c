#include "true_peak/true_peak_meter.h"

#include <cmath>

namespace brimlet_core_device::true_peak {
namespace {

constexpr std::size_t kTaps = 12;
constexpr std::size_t kPhases = 4;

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

}  // namespace

TruePeakMeter::TruePeakMeter(double sample_rate) : sample_peak_only_(sample_rate > 96000.0) {}

void TruePeakMeter::process_chunk() {
  const std::size_t n = pending_;
  if (n == 0) return;
  const float* x = samples_.data() + kHistory;  // x[i - k] reaches back into the history
  float peak[kChunk] = {};
  for (std::size_t p = 0; p < kPhases; ++p) {
    // Tap-outer order keeps the inner loop a straight multiply-add over the chunk, which
    // vectorises, while each output still sums its taps in the standard's order.
    float out[kChunk] = {};
    for (std::size_t k = 0; k < kTaps; ++k) {
      const float h = kPhaseTaps[p][k];
      const float* src = x - k;
      for (std::size_t i = 0; i < n; ++i) out[i] += h * src[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
      const float a = std::fabs(out[i]);
      peak[i] = a > peak[i] ? a : peak[i];  // NaN outputs never win
    }
  }
  for (std::size_t i = 0; i < n; ++i) raise(peak[i]);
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
