// Minimum-phase 2x stages: polyphase half-bands of two branches of first-order all-pass
// sections (orders 6, 8, 10 and 12), for float and double samples. Both branches run together
// as two lanes, and the two channels of a pair as two more. One thread at a time; processing
// never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quorvane_oversampling/stage.h"
#include "quorvane_simd/instruction_set.h"

namespace quorvane_oversampling {

// One direction of an all-pass half-band: S sections per branch, lane 0 = branch 0 (even
// coefficient positions), lane 1 = branch 1 (odd positions).
template <class T, std::size_t S>
class AllpassHalfBandHalf {
 public:
  static constexpr std::size_t kStateLen = 2 + 2 * S;

  AllpassHalfBandHalf(const std::vector<double>& coefficients, quorvane_simd::InstructionSet set);
  const std::vector<double>& coefficients() const { return coefs64_; }
  void reset();
  // State order: previous input (lane 0, lane 1), then each section's previous output.
  T& state(std::size_t index);
  // Once a NaN or an infinity has reached the history, every later output would be NaN: the
  // history then starts again from silence, as a new stage's does. Processing does this every
  // 1024 samples and at the end of each call, so a bad sample spoils the outputs up to there.
  void clear_non_finite_history();

 protected:
  // Runs this half over the block of one channel (up: min(input, output / 2) samples in,
  // down: min(input / 2, output) out), or with `other` over a second channel's block as well.
  void run(bool up, std::span<const T> input, std::span<T> output);
  void run_pair(bool up, AllpassHalfBandHalf& other, std::span<const T> input0,
                std::span<T> output0, std::span<const T> input1, std::span<T> output1);

  std::vector<double> coefs64_;
  quorvane_simd::InstructionSet set_;
  std::array<std::array<T, 2>, S> pairs_{};
  std::array<T, 2> prev_in_{};
  std::array<std::array<T, 2>, S> prev_out_{};
};

template <class T, std::size_t S>
class AllpassHalfBandUp : public AllpassHalfBandHalf<T, S> {
 public:
  using AllpassHalfBandHalf<T, S>::AllpassHalfBandHalf;
  // Consumes min(input, output / 2) samples; branch 0 gives the even output, branch 1 the odd.
  void process(std::span<const T> input, std::span<T> output) { this->run(true, input, output); }
  // This half on the first channel and `other` on the second, as two `process` calls would.
  void process_pair(AllpassHalfBandUp& other, std::span<const T> input0, std::span<T> output0,
                    std::span<const T> input1, std::span<T> output1) {
    this->run_pair(true, other, input0, output0, input1, output1);
  }
};

template <class T, std::size_t S>
class AllpassHalfBandDown : public AllpassHalfBandHalf<T, S> {
 public:
  using AllpassHalfBandHalf<T, S>::AllpassHalfBandHalf;
  // Writes min(input / 2, output) samples, each the mean of the two branches.
  void process(std::span<const T> input, std::span<T> output) { this->run(false, input, output); }
  // This half on the first channel and `other` on the second, as two `process` calls would.
  void process_pair(AllpassHalfBandDown& other, std::span<const T> input0, std::span<T> output0,
                    std::span<const T> input1, std::span<T> output1) {
    this->run_pair(false, other, input0, output0, input1, output1);
  }
};

template <class T, uint32_t Order>
class AllpassHalfBand final : public OversamplingStage<T> {
 public:
  static constexpr std::size_t kSections = Order / 2;
  static_assert(Order == 6 || Order == 8 || Order == 10 || Order == 12,
                "all-pass half-bands exist for orders 6, 8, 10 and 12");

  explicit AllpassHalfBand(
      quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  std::size_t state_len() const override {
    return 2 * AllpassHalfBandHalf<T, kSections>::kStateLen;
  }
  double get_state(std::size_t index) const override;
  void set_state(std::size_t index, double value) override;
  void upsample(std::span<const T> input, std::span<T> output) override {
    up_.process(input, output);
  }
  void downsample(std::span<const T> input, std::span<T> output) override {
    down_.process(input, output);
  }
  void upsample_pair(OversamplingStage<T>& other, std::span<const T> input0, std::span<T> output0,
                     std::span<const T> input1, std::span<T> output1) override;
  void downsample_pair(OversamplingStage<T>& other, std::span<const T> input0, std::span<T> output0,
                       std::span<const T> input1, std::span<T> output1) override;
  void reset() override {
    up_.reset();
    down_.reset();
  }
  double latency(uint32_t factor) const override;

 private:
  T& state_ref(std::size_t index);
  AllpassHalfBandUp<T, kSections> up_;
  AllpassHalfBandDown<T, kSections> down_;
};

// A stage of the given order, or null for an order without a design.
template <class T>
std::unique_ptr<OversamplingStage<T>> make_allpass_halfband(
    uint32_t order, quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

}  // namespace quorvane_oversampling
