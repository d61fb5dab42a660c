// The strict ceiling's look-ahead of 0.5 ms in whole samples: the one rule shared by the
// limiter, the strict-ceiling delays and the latency the device reports. Pure; any thread.
#pragma once

#include <cstdint>

namespace brimlet_core_device::strict_ceiling {

// floor(sample_rate · 0.0005 + 0.5), at least 1; a rate that gives no finite count gives 1.
uint64_t lookahead_samples(double sample_rate);

}  // namespace brimlet_core_device::strict_ceiling
