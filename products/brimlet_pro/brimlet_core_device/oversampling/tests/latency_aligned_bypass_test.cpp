/*
 * Feeds ramps through the bypass and reads the delay off the output, since each value tells which
 * input it was. The reference bank is only built and configured here; its active settings decide
 * the delay. The bypass keeps its ring between calls, so a test can feed it in several runs, as
 * long as the next ramp starts where the last one ended.
 */
#include "oversampling/latency_aligned_bypass.h"

#include <gtest/gtest.h>

#include <numeric>

namespace brimlet_core_device::oversampling {
namespace {

// Feeds a ramp 1, 2, 3, ... in blocks of the given sizes and returns the output.
template <class T>
std::vector<T> run(LatencyAlignedBypass<T>& bypass, StageBank<T>& reference,
                   std::initializer_list<std::size_t> sizes, std::size_t total, bool in_place,
                   T start = 1) {
  std::vector<T> out;
  T next = start;
  auto it = sizes.begin();
  while (out.size() < total) {
    // The last block is trimmed to reach the total exactly. The sizes repeat in turn, so the list
    // needs at least one non-zero size for the loop to end.
    const std::size_t n = std::min(*it, total - out.size());
    std::vector<T> in(n), y(n);
    std::iota(in.begin(), in.end(), next);
    next += static_cast<T>(n);
    if (in_place) {
      // Input and output are the same buffer here, so each input has to be stored before its place
      // is overwritten.
      bypass.process(reference, 0, in, in);
      y = in;
    } else {
      bypass.process(reference, 0, in, y);
    }
    out.insert(out.end(), y.begin(), y.end());
    if (++it == sizes.end()) it = sizes.begin();
  }
  return out;
}

TEST(LatencyAlignedBypass, DelaysByTheReferenceLatencyInAnyBlockSplit) {
  struct Case {
    uint32_t factor, order;
    bool minimum_phase;
    std::size_t delay;
  };
  for (Case c : {Case{4, 8, false, 59}, Case{64, 6, false, 72}, Case{16, 12, true, 9},
                 Case{2, 6, true, 2}}) {
    StageBank<double> reference(64, c.factor, c.order, false, c.minimum_phase);
    for (bool in_place : {false, true}) {
      // A new bypass for each pass starts with silence in its ring, which the leading zeros
      // checked below depend on.
      LatencyAlignedBypass<double> bypass;
      // Blocks shorter than the delay come entirely from the ring.
      const auto out = run(bypass, reference, {7, 64, 1, 30}, 400, in_place);
      for (std::size_t i = 0; i < out.size(); ++i) {
        // With a delay of 59, output 59 is the first non-zero one and reads 59 + 1 - 59 = 1.
        ASSERT_EQ(out[i], i < c.delay ? 0.0 : double(i + 1 - c.delay)) << c.factor << " " << i;
      }
    }
  }
}

TEST(LatencyAlignedBypass, At1xPassesTheInputUnchanged) {
  for (bool minimum_phase : {false, true}) {
    StageBank<float> reference(64, 1, 8, false, minimum_phase);
    LatencyAlignedBypass<float> bypass;
    const auto out = run(bypass, reference, {64}, 64, false);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], float(i + 1)) << i;
  }
}

// The delay follows the reference's settings at once, for the whole block; the ring keeps
// every input, so the output continues without a gap.
TEST(LatencyAlignedBypass, FollowsASwitchOfTheReference) {
  StageBank<double> reference(32, 2, 8, false, false);
  LatencyAlignedBypass<double> bypass;
  // Leaves inputs 1 to 96 behind, more than the 53 samples of delay.
  run(bypass, reference, {32}, 96, false);
  EXPECT_EQ(bypass.delay_for(reference.active()), 53u);
  ASSERT_TRUE(reference.configure(32, 2, 8, false, true).ok());
  EXPECT_EQ(bypass.delay_for(reference.active()), 3u);
  // The delay is now 3, so the first three outputs are 94, 95 and 96, taken from inputs fed before
  // the switch.
  const auto out = run(bypass, reference, {32}, 32, false, 97.0);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(out[i], 97.0 + double(i) - 3) << i;
}

TEST(LatencyAlignedBypass, MigrationKeepsTheDelayLine) {
  StageBank<float> reference_f(64, 4, 8, false, false);
  StageBank<double> reference_d(64, 4, 8, false, false);
  LatencyAlignedBypass<float> narrow;
  LatencyAlignedBypass<double> wide;
  run(narrow, reference_f, {50}, 100, false);
  wide.migrate_from(narrow);
  // The first output is 101 - 59 = 42, so the first 59 outputs (42 to 100) can only come from the
  // migrated ring; the ramp's own 101 follows at index 59.
  const auto out = run(wide, reference_d, {64}, 64, false, 101.0);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], double(101 + i - 59)) << i;
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
