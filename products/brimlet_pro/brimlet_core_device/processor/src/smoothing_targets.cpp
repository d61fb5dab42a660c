#include "processor/smoothing_targets.h"

#include "parameters/conversions.h"

namespace brimlet_core_device::processor {

double effective_clean_below(const parameters::ControlSnapshot& s) {
  if (s.soft_clip_enable >= 0.5) return s.clean_below;
  // The ceiling's level, read on the clean-below scale.
  using parameters::BrimletParamId;
  return parameters::from_decibel(
      parameters::kDecibelRange<BrimletParamId::CleanBelow>,
      parameters::to_decibel(parameters::kDecibelRange<BrimletParamId::Ceiling>, s.ceiling));
}

double effective_inflate(const parameters::ControlSnapshot& s) {
  return s.inflate_enable >= 0.5 ? s.inflate : 0.0;
}

}  // namespace brimlet_core_device::processor
