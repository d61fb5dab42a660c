#include "precision_processor/floating_point_mode.h"

#include <xmmintrin.h>

namespace brimlet_core_device::precision_processor {

// Writing the register is slow on some cores: only write when the word really changes.
ScopedFlushDenormals::ScopedFlushDenormals() : saved_(_mm_getcsr()) {
  const uint32_t wanted = saved_ | kFlushDenormalsMask;
  if (wanted != saved_) _mm_setcsr(wanted);
}

ScopedFlushDenormals::~ScopedFlushDenormals() {
  // Exception flags raised while processing are not the caller's: give back the exact word.
  if (_mm_getcsr() != saved_) _mm_setcsr(saved_);
}

uint32_t current_sse_control_word() { return _mm_getcsr(); }

}  // namespace brimlet_core_device::precision_processor
