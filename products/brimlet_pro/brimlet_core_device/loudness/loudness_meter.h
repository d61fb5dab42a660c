// BS.1770 loudness of up to two channels: K-weighting, momentary (400 ms) and short-term
// (3 s) windows of 10 ms sub-blocks, and gated integrated loudness over overlapping
// 400 ms blocks. Audio thread only; all arithmetic in double precision whatever the input.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "loudness/integrated.h"
#include "loudness/loudness_reading.h"

namespace brimlet_core_device::loudness {

class LoudnessMeter {
 public:
  static constexpr std::size_t kMaxChannels = 2;
  static constexpr std::size_t kRingLength = 300;      // 3 s of sub-blocks
  static constexpr std::size_t kMomentaryBlocks = 40;  // 400 ms
  static constexpr std::size_t kShortTermBlocks = 300;

  explicit LoudnessMeter(double sample_rate);

  // Runs over min(frames, shortest channel) frames. A change of channel count starts the
  // whole measurement over; `integrate` feeds the gated integration.
  void process(std::span<const std::span<const float>> channels, std::size_t frames,
               bool integrate);
  void process(std::span<const std::span<const double>> channels, std::size_t frames,
               bool integrate);

  LoudnessReading momentary() const { return window_reading(kMomentaryBlocks); }
  LoudnessReading short_term() const { return window_reading(kShortTermBlocks); }
  LoudnessReading integrated_reading() const { return integrated_reading_; }

  // Starts the integrated measurement over: partial blocks, histogram and reading.
  void reset_integrated();
  // Drops the unfinished 400 ms blocks of the integration path only.
  void clear_block_accumulator();
  // Restarts the momentary and short-term windows.
  void clear_windows();

  std::uint64_t subblock_length() const { return subblock_length_; }

 private:
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0.0; }
  };
  struct ChannelFilter {
    Biquad shelf;
    Biquad high_pass;
  };
  struct SubBlock {
    double energy = 0.0;
    bool audible = false;
  };
  struct BlockAccumulator {
    std::array<double, kMomentaryBlocks> ring{};
    double sum = 0.0;
    std::uint64_t count = 0;
    std::uint64_t position = 0;
    std::uint64_t completed = 0;
  };

  template <class T>
  void process_impl(std::span<const std::span<const T>> channels, std::size_t frames,
                    bool integrate);
  void full_reset();
  void reset_filters();
  void integrate_energy(double energy);
  LoudnessReading window_reading(std::size_t blocks) const;

  LoudnessReading integrated_reading_;
  double subblock_energy_ = 0.0;
  std::uint64_t subblock_count_ = 0;
  std::uint64_t ring_index_ = 0;
  std::uint64_t ring_filled_ = 0;
  std::array<SubBlock, kRingLength> ring_{};
  bool subblock_audible_ = false;
  IntegratedLoudness integrated_;
  std::array<ChannelFilter, kMaxChannels> filters_{};
  std::uint64_t channel_count_ = 0;
  std::uint64_t subblock_length_;
  BlockAccumulator block_accumulator_;
};

}  // namespace brimlet_core_device::loudness
