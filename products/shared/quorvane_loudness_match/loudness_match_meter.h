// How much louder the processed output is than the time-aligned unprocessed signal, so that
// bypass listening can be matched to it. Both signals are weighted by the same approximation
// of K-weighting and compared over the last 20 audible 100 ms segments (2 s).
// Audio thread only; allocates only at construction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane_loudness_match {

class LoudnessMatchMeter {
 public:
  static constexpr std::size_t kRingLength = 20;
  static constexpr double kGate = 1e-6;        // mean square per channel (-60 dB)
  static constexpr double kLimitDb = 24.0;

  LoudnessMatchMeter(std::size_t max_block, double sample_rate);

  // One sample of one channel at `index` in the current stretch. Out-of-range channels and
  // indices are ignored.
  void push(std::size_t channel, std::size_t index, double processed, double reference);
  // The first samples of one channel of the current stretch, as `push` of each at index 0, 1, ...
  void push_all(std::size_t channel, std::span<const float> processed,
                std::span<const float> reference);
  void push_all(std::size_t channel, std::span<const double> processed,
                std::span<const double> reference);
  // Once per stretch of n samples, after every channel was pushed.
  void finish_segment(std::size_t n);

  // Processed over reference in dB, within +-24 dB; none until 20 segments were kept.
  std::optional<double> loudness_match_db() const;

  std::uint64_t segment_length() const { return segment_length_; }

 private:
  // Transposed direct form II.
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;
    double run(double x) {
      const double y = b0 * x + s1;
      s1 = b1 * x - a1 * y + s2;
      s2 = b2 * x - a2 * y;
      return y;
    }
  };
  struct Chain {
    Biquad shelf;
    Biquad high_pass;
    double run(double x) { return high_pass.run(shelf.run(x)); }
  };
  template <class S>
  void push_run(std::size_t channel, std::span<const S> processed, std::span<const S> reference);

  struct Kept {
    double processed = 0.0;
    double reference = 0.0;
  };

  std::vector<double> processed_energy_;
  std::vector<double> reference_energy_;
  std::array<Chain, 4> filters_{};  // processed L, R, then reference L, R
  double segment_processed_ = 0.0;
  double segment_reference_ = 0.0;
  std::uint64_t segment_count_ = 0;
  std::uint64_t segment_length_;
  std::uint8_t channel_mask_ = 0;
  std::uint32_t segment_channels_ = 0;
  std::array<Kept, kRingLength> ring_{};
  std::size_t ring_index_ = 0;
  std::size_t ring_filled_ = 0;
};

}  // namespace quorvane_loudness_match
