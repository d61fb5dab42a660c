#include "precision_processor/segment_flags.h"

namespace brimlet_core_device::precision_processor {

using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::StrictCeiling;

StrictCeiling known_strict_ceiling(StrictCeiling stored) {
  switch (stored) {
    case StrictCeiling::Off:
    case StrictCeiling::HardClip:
    case StrictCeiling::Limiter:
      return stored;
  }
  return StrictCeiling::Off;
}

SegmentFlags SegmentFlags::read(const parameters::BrimletControlState& controls, bool offline) {
  SegmentFlags flags;
  flags.plain_shaping = !controls.adaa_enabled();
  flags.loudness_match_off = !controls.loudness_match_enabled();
  const MonitorMode monitor = controls.monitor_mode();
  if (!offline && (monitor == MonitorMode::Bypass || monitor == MonitorMode::Delta)) {
    flags.monitor_mode = monitor;
  }
  flags.strict_ceiling = known_strict_ceiling(controls.strict_ceiling());
  return flags;
}

uint32_t oversampling_factor(OversamplingMode mode, uint32_t custom_factor) {
  switch (mode) {
    case OversamplingMode::Off:
      return 1;
    case OversamplingMode::Balanced:
      return 4;
    case OversamplingMode::Quality:
      return 16;
    case OversamplingMode::Custom:
      return (custom_factor == 2 || custom_factor == 8 || custom_factor == 32 ||
              custom_factor == 64)
                 ? custom_factor
                 : 8;
    case OversamplingMode::Ultra:
      return 32;
    case OversamplingMode::Maximum:
      return 64;
  }
  return 4;
}

}  // namespace brimlet_core_device::precision_processor
