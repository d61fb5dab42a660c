#include "processor/smoothing_targets.h"

#include "parameters/conversions.h"

namespace brimlet_core_device::processor {

double effective_clean_below(const parameters::ControlSnapshot& s) {
  if (s.soft_clip_enable >= 0.5) return s.clean_below;
  return parameters::clamp01((24.0 * parameters::clamp01(s.ceiling) - 24.0 + 24.0) / 24.0);
}

double effective_inflate(const parameters::ControlSnapshot& s) {
  return s.inflate_enable >= 0.5 ? s.inflate : 0.0;
}

}  // namespace brimlet_core_device::processor
