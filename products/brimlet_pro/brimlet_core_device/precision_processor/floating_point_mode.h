// Flush-to-zero and denormals-are-zero for the span of one processing call: subnormal
// samples in the filters' tails would otherwise cost many times a normal operation. The
// caller's control word comes back on every return. Audio thread; x86-64 SSE.
#pragma once

#include <cstdint>

namespace brimlet_core_device::precision_processor {

// FTZ (bit 15) and DAZ (bit 6) of the SSE control and status register.
inline constexpr uint32_t kFlushDenormalsMask = 0x8040;

class ScopedFlushDenormals {
 public:
  ScopedFlushDenormals();
  ~ScopedFlushDenormals();
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
  uint32_t saved_;
};

// The current SSE control and status word (for tests and diagnostics).
uint32_t current_sse_control_word();

}  // namespace brimlet_core_device::precision_processor
