// Moves eight linear ramps towards each stretch's control snapshot and writes one value per
// sample into a chain's control buffers. One per processor, shared by its 32-bit and 64-bit
// chains so that a change of the host's sample width continues the same ramps. Built on the main
// thread; rendered on the audio thread without locks or allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "parameters/control_state.h"
#include "processor/control_buffers.h"
#include "processor/linear_ramp.h"

namespace brimlet_core_device::processor {

// Samples per ramp: 5 ms, at least 1; 221 at 44.1 kHz, 240 at 48 kHz.
uint64_t ramp_length_for_rate(double sample_rate);

class ParameterSmoother {
 public:
  enum Ramp : size_t {
    kInputGain,
    kOutputGain,
    kEffectiveCleanBelow,
    kDryWet,
    kCeiling,
    kCurve,
    kBypass,
    kEffectiveInflate,
    kRampCount,
  };

  // Ramps at rest on the current controls; the first non-empty stretch snaps again.
  ParameterSmoother(const parameters::BrimletControlState& state, double sample_rate);

  // Once per stretch of n samples (n at most the buffers' maximum block), first in the chain.
  template <class S>
  void render(ControlBuffers<S>& buffers, size_t n, const parameters::ControlSnapshot& snapshot);

  uint64_t ramp_length() const { return ramp_length_; }
  const LinearRamp& ramp(Ramp r) const { return ramps_[r]; }

 private:
  std::array<LinearRamp, kRampCount> ramps_;
  uint64_t ramp_length_;
  bool initialised_ = false;
};

extern template void ParameterSmoother::render<float>(ControlBuffers<float>&, size_t,
                                                      const parameters::ControlSnapshot&);
extern template void ParameterSmoother::render<double>(ControlBuffers<double>&, size_t,
                                                       const parameters::ControlSnapshot&);

}  // namespace brimlet_core_device::processor
