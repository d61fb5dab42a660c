// Cascades of 2x stages: the chains of a linear-phase (FIR) or minimum-phase (all-pass IIR)
// cascade, the per-channel work buffers that run a chain up and down without allocating, the
// linear-phase chain sets a stage bank switches between, and the cascade latency. Building
// allocates (activation thread); running a built cascade does not (audio thread).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_oversampling/stage.h"
#include "quorvane_simd/instruction_set.h"

namespace quorvane_oversampling {

// The stages of one cascade, stage 0 (base rate to 2x) first.
template <class T>
using StageChain = std::vector<std::unique_ptr<OversamplingStage<T>>>;

// One channel's two ping-pong work buffers. Every stage writes straight into the other buffer,
// so after n passes up and n passes down the result is back in the first buffer.
template <class T>
class Cascade {
 public:
  // `max_factor` must be a power of two and max_block * max_factor must not overflow.
  Cascade(std::size_t max_block, std::size_t max_factor);

  // Selects the first buffer with `length` samples (at most the capacity) for the caller to fill.
  std::span<T> input_mut(std::size_t length);
  // Copies the block into the first buffer and selects it.
  void load(std::span<const T> input);
  // Runs the first n stages of the chain up (n <= chain length; 2^n * length <= capacity).
  void upsample(StageChain<T>& chain, std::size_t n);
  // Runs the first n stages of the chain down, last stage first; odd lengths halve downwards.
  void downsample(StageChain<T>& chain, std::size_t n);
  // The same for two channels at once: this cascade and `chain` hold the first channel,
  // `other` and `other_chain` the second. Equal to one call per channel, bit for bit.
  void upsample_pair(Cascade& other, StageChain<T>& chain, StageChain<T>& other_chain,
                     std::size_t n);
  void downsample_pair(Cascade& other, StageChain<T>& chain, StageChain<T>& other_chain,
                       std::size_t n);
  // The current buffer cut to the current length.
  std::span<T> output();

  std::size_t capacity() const { return capacity_; }
  bool current_is_first() const { return current_ == 0; }

 private:
  // One pass of both cascades into their other buffers, `out_len` samples long; `pass` gets
  // the two input and output blocks.
  template <class Pass>
  void pass_pair(Cascade& other, std::size_t out_len, Pass pass);

  std::size_t capacity_;
  std::array<std::vector<T>, 2> buffers_;
  int current_ = 0;
  std::size_t length_ = 0;
};

// A linear-phase chain of max(n, 1) stages: the 107-tap polyphase first stage (its
// down-sampling filter compensated for a following two-point average unless `plain`), then
// the half-band stages.
template <class T>
StageChain<T> build_fir_cascade(
    unsigned n, bool plain,
    quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

// n all-pass half-band stages of the order; none for an order other than 6, 8, 10 or 12.
template <class T>
std::optional<StageChain<T>> build_iir_cascade(
    uint32_t order, unsigned n,
    quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

template <class T>
void reset_stages(StageChain<T>& chain) {
  for (auto& stage : chain) stage->reset();
}

// Copies filter history stage by stage (up to the shorter chain), typically between the
// float and the double twin of a chain.
template <class D, class S>
void copy_stage_state(StageChain<D>& destination, const StageChain<S>& source) {
  const std::size_t stages = std::min(destination.size(), source.size());
  for (std::size_t i = 0; i < stages; ++i) {
    OversamplingStage<D>& dst = *destination[i];
    const OversamplingStage<S>& src = *source[i];
    const std::size_t len = std::min(dst.state_len(), src.state_len());
    for (std::size_t j = 0; j < len; ++j) dst.set_state(j, src.get_state(j));
  }
}

// The linear-phase chains of one stage count: plain and compensated, each for two channels. A
// chain may be marked to be cleared before its next use (`clear_before_use`): whoever starts
// many chains over at once then clears only those that run, each when it is first asked for.
template <class T>
class FirCascadeSet {
 public:
  explicit FirCascadeSet(
      unsigned n, quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set());

  // The chain to run, cleared first when it was marked.
  StageChain<T>& chain(bool plain, std::size_t channel) {
    const std::size_t i = (plain ? 0 : 2) + channel;
    if (clear_pending_[i]) {
      reset_stages(chains_[i]);
      clear_pending_[i] = false;
    }
    return chains_[i];
  }
  // Plain channel 0, plain channel 1, compensated channel 0, compensated channel 1, as they are
  // (a marked chain still holds its old history).
  std::array<StageChain<T>, 4>& chains() { return chains_; }
  const std::array<StageChain<T>, 4>& chains() const { return chains_; }
  // Per entry of `chains()`: marked to be cleared before its next use.
  std::array<bool, 4>& clear_pending() { return clear_pending_; }
  const std::array<bool, 4>& clear_pending() const { return clear_pending_; }
  void clear_before_use() { clear_pending_.fill(true); }
  void reset() {
    for (auto& c : chains_) reset_stages(c);
    clear_pending_.fill(false);
  }

 private:
  std::array<StageChain<T>, 4> chains_;
  std::array<bool, 4> clear_pending_{};
};

// Latency in base-rate samples of `stages` stages up and down, unrounded; the order is ignored
// for linear phase. None for a minimum-phase order without a design.
std::optional<double> cascade_latency(bool minimum_phase, uint32_t order, unsigned stages);

}  // namespace quorvane_oversampling
