// Linear-phase FIR 2x stages: `PolyphaseFir` (any odd-length coefficient sets, the first stage
// of a linear-phase cascade) and `HalfBandFir` (half-band designs of 15, 23 or 47 taps, every
// later stage). Each exists for float and double samples; coefficients are designed in double
// and narrowed when a float stage is built. The kernels run in the instruction set the stage
// was built for. One thread at a time; processing never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_oversampling/stage.h"
#include "quorvane_simd/instruction_set.h"

namespace quorvane_oversampling {

// Samples handled per inner pass; bounds the scratch part of every stage buffer.
inline constexpr std::size_t kFirChunk = 128;

// Up-sampling half of a `PolyphaseFir`: zero insertion followed by filtering with 2h, computed
// as an even and an odd phase.
template <class T>
class PolyphaseFirUp {
 public:
  PolyphaseFirUp(std::span<const double> coefficients, quorvane_simd::InstructionSet set);
  std::size_t history_len() const { return hist_; }
  // Consumes min(input, output / 2) samples.
  void process(std::span<const T> input, std::span<T> output);
  void reset();
  T& history(std::size_t i) { return buf_[i]; }
  const T& history(std::size_t i) const { return buf_[i]; }
  std::size_t taps() const { return taps_; }

 private:
  std::size_t taps_;
  std::size_t hist_;
  std::vector<T> buf_;
  std::vector<T> even_;
  std::vector<T> odd_;
  bool symmetric_;
  quorvane_simd::InstructionSet set_;
};

// Down-sampling half of a `PolyphaseFir`: filtering with h at the higher rate, keeping the
// outputs at even input indices, computed from separate even- and odd-sample buffers.
template <class T>
class PolyphaseFirDown {
 public:
  PolyphaseFirDown(std::span<const double> coefficients, quorvane_simd::InstructionSet set);
  std::size_t even_history_len() const { return hist_even_; }
  std::size_t odd_history_len() const { return hist_odd_; }
  // Writes min(input / 2, output) samples.
  void process(std::span<const T> input, std::span<T> output);
  void reset();
  T& even_history(std::size_t i) { return even_buf_[i]; }
  const T& even_history(std::size_t i) const { return even_buf_[i]; }
  T& odd_history(std::size_t i) { return odd_buf_[i]; }
  const T& odd_history(std::size_t i) const { return odd_buf_[i]; }
  std::size_t taps() const { return taps_; }

 private:
  std::size_t taps_;
  std::size_t hist_even_;
  std::size_t hist_odd_;
  std::vector<T> even_buf_;
  std::vector<T> odd_buf_;
  std::vector<T> even_;
  std::vector<T> odd_;
  bool even_symmetric_;
  bool odd_symmetric_;
  quorvane_simd::InstructionSet set_;
};

// A first stage with its own up- and down-sampling coefficient sets (both odd-length).
template <class T>
class PolyphaseFir final : public OversamplingStage<T> {
 public:
  PolyphaseFir(std::span<const double> up_coefficients, std::span<const double> down_coefficients,
               quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  std::size_t state_len() const override;
  double get_state(std::size_t index) const override;
  void set_state(std::size_t index, double value) override;
  void upsample(std::span<const T> input, std::span<T> output) override;
  void downsample(std::span<const T> input, std::span<T> output) override;
  void reset() override;
  double latency(uint32_t factor) const override;

 private:
  T& state_ref(std::size_t index);
  PolyphaseFirUp<T> up_;
  PolyphaseFirDown<T> down_;
};

// Up-sampling half of a `HalfBandFir` of `Taps` taps.
template <class T, std::size_t Taps>
class HalfBandFirUp {
 public:
  static constexpr std::size_t kM = (Taps - 1) / 2;
  static constexpr std::size_t kK = (kM + 1) / 2;
  HalfBandFirUp(const std::array<T, kK>& coefficients, quorvane_simd::InstructionSet set)
      : coefs_(coefficients), set_(set) {}
  void process(std::span<const T> input, std::span<T> output);
  void reset() { buf_.fill(T(0)); }
  std::array<T, kM + kFirChunk>& buffer() { return buf_; }
  const std::array<T, kM + kFirChunk>& buffer() const { return buf_; }

 private:
  std::array<T, kK> coefs_;
  std::array<T, kM + kFirChunk> buf_{};
  quorvane_simd::InstructionSet set_;
};

// Down-sampling half of a `HalfBandFir` of `Taps` taps.
template <class T, std::size_t Taps>
class HalfBandFirDown {
 public:
  static constexpr std::size_t kM = (Taps - 1) / 2;
  static constexpr std::size_t kK = (kM + 1) / 2;
  HalfBandFirDown(const std::array<T, kK>& coefficients, quorvane_simd::InstructionSet set)
      : coefs_(coefficients), set_(set) {}
  void process(std::span<const T> input, std::span<T> output);
  void reset() {
    even_.fill(T(0));
    odd_.fill(T(0));
  }
  std::array<T, kM + kFirChunk>& even_buffer() { return even_; }
  const std::array<T, kM + kFirChunk>& even_buffer() const { return even_; }
  std::array<T, kK + kFirChunk>& odd_buffer() { return odd_; }
  const std::array<T, kK + kFirChunk>& odd_buffer() const { return odd_; }

 private:
  std::array<T, kK> coefs_;
  std::array<T, kM + kFirChunk> even_{};
  std::array<T, kK + kFirChunk> odd_{};
  quorvane_simd::InstructionSet set_;
};

// A half-band stage of 15, 23 or 47 taps built from the K stored values of `design_halfband`
// (outermost first); the centre tap 0.5 is implicit. Up and down share the coefficients.
template <class T, std::size_t Taps>
class HalfBandFir final : public OversamplingStage<T> {
 public:
  static constexpr std::size_t kM = (Taps - 1) / 2;
  static constexpr std::size_t kK = (kM + 1) / 2;
  static_assert(Taps == 15 || Taps == 23 || Taps == 47, "half-band stages have 15, 23 or 47 taps");

  // `coefficients` must hold exactly K values.
  explicit HalfBandFir(
      std::span<const double> coefficients,
      quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  std::size_t state_len() const override { return 2 * kM + kK; }
  double get_state(std::size_t index) const override;
  void set_state(std::size_t index, double value) override;
  void upsample(std::span<const T> input, std::span<T> output) override { up_.process(input, output); }
  void downsample(std::span<const T> input, std::span<T> output) override {
    down_.process(input, output);
  }
  void reset() override {
    up_.reset();
    down_.reset();
  }
  double latency(uint32_t factor) const override {
    return 2.0 * static_cast<double>(kM) / static_cast<double>(factor);
  }

 private:
  static std::array<T, kK> narrow(std::span<const double> coefficients);
  T& state_ref(std::size_t index);
  HalfBandFirUp<T, Taps> up_;
  HalfBandFirDown<T, Taps> down_;
};

}  // namespace quorvane_oversampling
