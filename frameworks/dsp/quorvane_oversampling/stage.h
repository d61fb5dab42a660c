// The interface every 2x oversampling stage implements: up-sampling and down-sampling with a
// history per direction, both channels of a stereo pair at once, flat access to that history
// (to move it between sample widths) and the round-trip latency. A stage is used by one thread
// at a time and never allocates while processing. A NaN or infinite input leaves no lasting
// trace: the output turns finite again once the stage's memory has let it go (a recursive
// stage clears its history at the end of the call that took it in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane_oversampling {

template <class T>
class OversamplingStage {
 public:
  virtual ~OversamplingStage() = default;

  // Number of history values of both directions.
  virtual std::size_t state_len() const = 0;
  // History value `index` (< state_len), widened to 64 bits; the same index addresses the same
  // value in the 32-bit and the 64-bit twin of a stage.
  virtual double get_state(std::size_t index) const = 0;
  virtual void set_state(std::size_t index, double value) = 0;

  // Consumes min(input.size(), output.size() / 2) samples and writes twice as many.
  virtual void upsample(std::span<const T> input, std::span<T> output) = 0;
  // Writes min(input.size() / 2, output.size()) samples from twice as many inputs.
  virtual void downsample(std::span<const T> input, std::span<T> output) = 0;
  // Both channels of a pair in one pass: this stage filters the first channel and `other`, a
  // stage of the same kind built the same way, the second. The results equal two separate
  // calls bit for bit; stages whose filters are serial recurrences override these to run the
  // two channels side by side in one vector.
  virtual void upsample_pair(OversamplingStage& other, std::span<const T> input0,
                             std::span<T> output0, std::span<const T> input1,
                             std::span<T> output1) {
    upsample(input0, output0);
    other.upsample(input1, output1);
  }
  virtual void downsample_pair(OversamplingStage& other, std::span<const T> input0,
                               std::span<T> output0, std::span<const T> input1,
                               std::span<T> output1) {
    downsample(input0, output0);
    other.downsample(input1, output1);
  }
  // Clears the history of both directions.
  virtual void reset() = 0;
  // Round-trip (up plus down) latency in base-rate samples when the stage's higher rate is
  // `factor` times the base rate.
  virtual double latency(uint32_t factor) const = 0;
};

}  // namespace quorvane_oversampling
