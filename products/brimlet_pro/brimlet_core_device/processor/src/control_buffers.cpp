#include "processor/control_buffers.h"

#include "parameters/conversions.h"
#include "processor/smoothing_targets.h"

namespace brimlet_core_device::processor {

template <class S>
ControlBuffers<S>::ControlBuffers(const parameters::BrimletControlState& state, size_t max_block)
    : max_block_(max_block) {
  const auto snapshot = parameters::ControlSnapshot::read(state);
  input_gain_.assign(max_block, S(1));
  output_gain_.assign(max_block, S(1));
  dry_wet_.assign(max_block, S(1));
  bypass_.assign(max_block, static_cast<S>(parameters::clamp01(snapshot.bypass)));
  clip_curve_.assign(max_block,
                     parameters::clip_curve_settings<S>(effective_clean_below(snapshot),
                                                        snapshot.ceiling, snapshot.curve));
  inflator_.assign(max_block, clip_curve::inflator_settings<S>(effective_inflate(snapshot)));
}

template class ControlBuffers<float>;
template class ControlBuffers<double>;

}  // namespace brimlet_core_device::processor
