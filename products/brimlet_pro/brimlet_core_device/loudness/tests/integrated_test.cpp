#include "loudness/integrated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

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

// The reading taken the long way, over a histogram of its own: the totals over every bin,
// the relative gate from them, then the sums over every bin from the gate's bin up.
class WalkingGate {
 public:
  void reset() {
    std::fill(bins_.begin(), bins_.end(), Bin{});
    blocks_ = 0;
  }
  void add_block(double z) {
    ++blocks_;
    const double lufs = 10.0 * std::log10(z) - 0.691;
    if (!(lufs > -70.0)) return;
    const double index = std::floor((lufs + 70.0) / 0.01);
    Bin& b = bins_[index < 7999.0 ? static_cast<std::size_t>(index) : 7999];
    b.count += 1;
    b.energy += z;
  }
  LoudnessReading reading() {
    if (blocks_ == 0) return LoudnessReading::unmeasured();
    const Bin all = sum_from(0);
    if (all.count == 0) return LoudnessReading::no_gated_audio();
    const double gate = 10.0 * std::log10(all.energy / static_cast<double>(all.count)) - 10.691;
    gate_bin =
        static_cast<std::size_t>(std::clamp(std::ceil((gate + 70.0) / 0.01 - 0.5), 0.0, 7999.0));
    const Bin gated = sum_from(gate_bin);
    const double n = static_cast<double>(std::max<std::uint64_t>(gated.count, 1));
    return LoudnessReading::lufs(static_cast<float>(10.0 * std::log10(gated.energy / n) - 0.691));
  }
  std::uint64_t blocks() const { return blocks_; }
  std::size_t gate_bin = 0;  // of the last reading in state lufs

 private:
  struct Bin {
    std::uint64_t count = 0;
    double energy = 0.0;
  };
  Bin sum_from(std::size_t first) const {
    Bin sum;
    for (std::size_t i = first; i < bins_.size(); ++i) {
      sum.count += bins_[i].count;
      sum.energy += bins_[i].energy;
    }
    return sum;
  }
  std::vector<Bin> bins_ = std::vector<Bin>(IntegratedLoudness::kBinCount);
  std::uint64_t blocks_ = 0;
};

TEST(IntegratedLoudness, EveryReadingEqualsAWalkOverAllBins) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double not_levels[] = {kNan, 0.0, -1.0, -kInf, std::numeric_limits<double>::denorm_min()};
  struct Stretch {
    const char* what;
    int blocks;
    double quietest, loudest;  // LUFS, drawn uniformly in between
    int every = 0;             // when set, every such block is the next of `instead`
    std::span<const double> instead = {};
    bool reset_first = false;
  };
  const Stretch stretches[] = {
      {"gated out by the absolute gate", 500, -140.0, -70.0},
      {"mean squares that are no level", 100, 0.0, 0.0, 1, not_levels},
      {"quiet programme, gate at the bottom bin", 6000, -68.0, -58.0},
      {"loud stretch raises the gate", 2000, -12.0, -4.0},
      {"quiet stretch lowers it", 8000, -45.0, -30.0},
      {"loud again", 3000, -20.0, -6.0},
      {"programme over the whole histogram", 6000, -80.0, 10.0},
      {"after a reset, louder than the last bin", 400, 10.0, 40.0, 0, {}, true},
      {"quiet after the last bin", 4000, -50.0, -20.0},
      {"after a reset, mixed with no levels", 6000, -75.0, 15.0, 10, not_levels, true},
  };
  IntegratedLoudness gate;
  WalkingGate walk;
  std::mt19937 rng(7);
  std::size_t lowest_gate = IntegratedLoudness::kBinCount, highest_gate = 0;
  for (const Stretch& s : stretches) {
    SCOPED_TRACE(s.what);
    if (s.reset_first) {
      gate.reset();
      walk.reset();
      ASSERT_EQ(gate.reading(), walk.reading());
    }
    std::uniform_real_distribution<double> level(s.quietest, s.loudest);
    for (int i = 0; i < s.blocks; ++i) {
      const double z = s.every != 0 && i % s.every == s.every - 1
                           ? s.instead[static_cast<std::size_t>(i / s.every) % s.instead.size()]
                           : block(level(rng));
      gate.add_block(z);
      walk.add_block(z);
      const LoudnessReading got = gate.reading();
      const LoudnessReading want = walk.reading();
      ASSERT_EQ(got.state, want.state) << "block " << i;
      ASSERT_NEAR(got.value, want.value, 0.001) << "block " << i;
      ASSERT_EQ(gate.block_count(), walk.blocks());
      if (want.state == LoudnessState::kLufs) {
        lowest_gate = std::min(lowest_gate, walk.gate_bin);
        highest_gate = std::max(highest_gate, walk.gate_bin);
      }
    }
  }
  // The table moved the gate from the bottom bin to the top one.
  EXPECT_EQ(lowest_gate, 0u);
  EXPECT_EQ(highest_gate, IntegratedLoudness::kBinCount - 1);
}

}  // namespace
}  // namespace brimlet_core_device::loudness
