// One finished clip-trace bucket (1/120 s of one channel) as it travels from the audio
// thread to the editor. Plain value type; any thread.
#pragma once

#include <cstdint>

namespace brimlet_core_device::telemetry {

struct ClipTraceEntry {
  std::uint64_t bucket_index = 0;        // counted from the start of the processing session
  float original_db = -120.0f;           // the bucket's peak input
  float gain_reduction_db = 0.0f;        // how far the curve pulled that peak down
  float hard_gain_reduction_db = 0.0f;   // the part of it beyond the full-clip level
  float soft_gain_reduction_limit_db = 0.0f;  // the reduction the knee applies at its end
  std::uint8_t activity = 0;             // 0 none, 1 soft clip, 2 ceiling

  friend bool operator==(const ClipTraceEntry&, const ClipTraceEntry&) = default;
};

}  // namespace brimlet_core_device::telemetry
