// Gated integrated loudness of BS.1770: a histogram of 400 ms block energies in 0.01 LU
// bins, so that gating costs the same however long the programme runs. Running totals and
// per-group sums beside the bins keep a reading to a few hundred additions wherever the
// relative gate falls, so the 100 ms step costs about what any other audio block does.
// Audio thread only; allocates once, at construction.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "loudness/loudness_reading.h"

namespace brimlet_core_device::loudness {

class IntegratedLoudness {
 public:
  static constexpr std::size_t kBinCount = 8000;  // -70 .. +10 LUFS; louder blocks share the last

  IntegratedLoudness();

  void reset();
  // Offers one block's mean square (already K-weighted and summed over channels).
  void add_block(double mean_square);
  LoudnessReading reading() const;

  std::uint64_t block_count() const { return block_count_; }

 private:
  static constexpr std::size_t kGroupSize = 100;
  static_assert(kBinCount % kGroupSize == 0);

  struct Bin {
    std::uint64_t count = 0;
    double energy = 0.0;
    Bin& operator+=(const Bin& b) {
      count += b.count;
      energy += b.energy;
      return *this;
    }
  };
  std::vector<Bin> bins_;
  std::array<Bin, kBinCount / kGroupSize> groups_{};  // each the sum of its kGroupSize bins
  Bin total_;                                         // the sum of all bins
  std::uint64_t block_count_ = 0;
};

}  // namespace brimlet_core_device::loudness
