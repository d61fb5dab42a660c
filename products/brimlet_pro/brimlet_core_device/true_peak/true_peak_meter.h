// Inter-sample peak estimate of one channel: four-times oversampling with the 48-tap
// interpolation filter of ITU-R BS.1770 Annex 2, then the largest magnitude, and never less
// than the largest sample magnitude (the filter reads some signals below their samples, such
// as an impulse or hard-clipped material with content near half the sample rate). A NaN or
// infinite sample reads as the largest float, an overload at the top of the meter's range, not
// as silence or the level around it. The filter runs in the instruction set chosen when the
// meter is built; every set reads the same peak.
// Audio thread only; one meter per channel, no allocation.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::true_peak {

class TruePeakMeter {
 public:
  static constexpr std::size_t kHistory = 11;
  static constexpr std::size_t kChunk = 64;

  // Above 96 kHz the interpolation adds nothing worth its cost: the meter reads sample peaks.
  explicit TruePeakMeter(double sample_rate, quorvane_simd::InstructionSet set =
                                                 quorvane_simd::detected_instruction_set());

  void push(float x) {
    if (sample_peak_only_) {
      raise(magnitude(x));
      return;
    }
    samples_[kHistory + pending_] = x;
    if (++pending_ == kChunk) process_chunk();
  }

  // The samples one after the other, as `push` of each.
  void push_all(std::span<const float> x);

  // Linear peak since the previous take; the interpolation history stays.
  float take();

  bool sample_peak_only() const { return sample_peak_only_; }

  // |x|, or the largest float for a NaN or an infinity.
  static float magnitude(float x) {
    const float a = std::fabs(x);
    return a <= std::numeric_limits<float>::max() ? a : std::numeric_limits<float>::max();
  }

 private:
  void process_chunk();
  void raise(float v) {
    // A NaN candidate never raises; a NaN maximum is always replaced.
    if (v > maximum_ || (maximum_ != maximum_ && v == v)) maximum_ = v;
  }

  std::uint64_t pending_ = 0;
  std::array<float, kHistory + kChunk> samples_{};
  float maximum_ = 0.0f;
  bool sample_peak_only_;
  quorvane_simd::InstructionSet set_;
};

}  // namespace brimlet_core_device::true_peak
