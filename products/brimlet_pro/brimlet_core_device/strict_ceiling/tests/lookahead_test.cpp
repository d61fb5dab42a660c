#include "strict_ceiling/lookahead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimlet_core_device::strict_ceiling {
namespace {

TEST(LookaheadSamples, HalfMillisecondRoundedDownFromHalfUpAndAtLeastOne) {
  struct Case {
    double rate;
    uint64_t expected;
  };
  const Case cases[] = {
      {44100.0, 22},  // floor(22.05 + 0.5)
      {48000.0, 24},
      {96000.0, 48},
      {192000.0, 96},
      {1000.0, 1},
      {999.0, 1},
      {3000.0, 2},  // 1.5 + 0.5 lands exactly on 2
      {0.0, 1},
      {-48000.0, 1},
      {std::numeric_limits<double>::quiet_NaN(), 1},
      {std::numeric_limits<double>::infinity(), 1},
      {1e30, std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(lookahead_samples(c.rate), c.expected) << c.rate;
}

}  // namespace
}  // namespace brimlet_core_device::strict_ceiling
