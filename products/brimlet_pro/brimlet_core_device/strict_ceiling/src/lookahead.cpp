#include "strict_ceiling/lookahead.h"

#include <cmath>
#include <limits>

namespace brimlet_core_device::strict_ceiling {

uint64_t lookahead_samples(double sample_rate) {
  const double d = std::floor(sample_rate * 0.0005 + 0.5);
  if (!std::isfinite(d) || d < 1.0) return 1;
  // 2^64 is the first double above every u64: saturate rather than overflow the conversion.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

}  // namespace brimlet_core_device::strict_ceiling
