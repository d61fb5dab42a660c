// Whether the host's transport moved on from one segment to the next as the audio did:
// continuous, wrapped at the loop end, or jumped. Pure function; any thread.
#pragma once

#include <cstdint>

#include "pelvar_transport/play_head.h"

namespace brimlet_core_device::metering_stages {

enum class Continuity : std::uint8_t {
  kContinuous = 0,
  kLoopWrap = 1,
  kJump = 2,
  kUnknown = 3,  // no usable positions: changes nothing
};

// Compares `current` with where `previous` would stand `frames` samples later, within
// `tolerance` seconds; seconds positions are preferred, beats (with a tempo) are the fallback.
Continuity check_continuity(const pelvar_transport::PlayHead& previous, std::uint64_t frames,
                            const pelvar_transport::PlayHead& current, double sample_rate,
                            double tolerance);

}  // namespace brimlet_core_device::metering_stages
