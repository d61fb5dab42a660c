#include "loudness/integrated.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimlet_core_device::loudness {
namespace {

// Mean square of a block that reads `lufs`.
double block(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

TEST(IntegratedLoudness, ReadingFollowsTheBlocksOffered) {
  IntegratedLoudness gate;
  EXPECT_EQ(gate.reading().state, LoudnessState::kUnmeasured);
  gate.add_block(0.0);
  gate.add_block(block(-70.0));  // exactly at the absolute gate: out
  EXPECT_EQ(gate.reading().state, LoudnessState::kNoGatedAudio);
  EXPECT_EQ(gate.block_count(), 2u);
  gate.add_block(block(-23.0));
  EXPECT_EQ(gate.reading().state, LoudnessState::kLufs);
  EXPECT_NEAR(gate.reading().value, -23.0, 0.001);
  gate.reset();
  EXPECT_EQ(gate.reading().state, LoudnessState::kUnmeasured);
}

TEST(IntegratedLoudness, RelativeGateDropsBlocksTenLuBelowTheUngatedMean) {
  IntegratedLoudness gate;
  for (int i = 0; i < 10; ++i) gate.add_block(block(-20.0));
  for (int i = 0; i < 10; ++i) gate.add_block(block(-40.0));  // under the relative gate
  EXPECT_NEAR(gate.reading().value, -20.0, 0.001);

  IntegratedLoudness close;
  for (int i = 0; i < 10; ++i) close.add_block(block(-20.0));
  for (int i = 0; i < 10; ++i) close.add_block(block(-25.0));  // above it: averaged in
  const double expected = 10.0 * std::log10((block(-20.0) + block(-25.0)) / 2.0) - 0.691;
  EXPECT_NEAR(close.reading().value, expected, 0.001);
}

TEST(IntegratedLoudness, BlocksLouderThanTheHistogramShareItsLastBin) {
  IntegratedLoudness gate;
  gate.add_block(block(20.0));
  EXPECT_NEAR(gate.reading().value, 20.0, 0.001);  // the bin keeps the true energy
}

}  // namespace
}  // namespace brimlet_core_device::loudness
