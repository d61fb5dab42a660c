// The signal kernels of every instruction set against each other, for every stage type in both
// widths: the AVX2+FMA build realises the same filters as the baseline within the rounding its
// fused multiply-adds change, and a stereo pair run side by side gives what its two channels
// give alone, bit for bit, in every set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "stage_kinds.h"

namespace quorvane_oversampling {
namespace {

using quorvane_simd::InstructionSet;
using testing_kinds::make_stage;
using testing_kinds::StageKind;
using testing_kinds::test_signal;

class InstructionSetTest : public ::testing::TestWithParam<StageKind> {};

// The largest difference fused multiply-adds may make to one stage's output (the test signals
// stay within ±1): a few units in the last place of a 32-bit sample, and of a 64-bit one.
template <class T>
constexpr double kFusedTolerance = sizeof(T) == 4 ? 1e-6 : 1e-14;

// Two calls per direction, so that the history carries across a call.
constexpr std::pair<std::size_t, std::size_t> kCalls[] = {{0, 300}, {300, 700}};

template <class T>
void expect_close_to_baseline(StageKind kind) {
  auto baseline = make_stage<T>(kind, InstructionSet::Sse2);
  auto fused = make_stage<T>(kind, InstructionSet::Avx2Fma);
  const auto in = test_signal<T>(1000);
  const auto in2 = test_signal<T>(2000, 7);
  std::vector<T> up_a(2000), up_b(2000), down_a(1000), down_b(1000);
  for (const auto& [from, len] : kCalls) {
    baseline->upsample(std::span(in).subspan(from, len),
                       std::span(up_a).subspan(2 * from, 2 * len));
    fused->upsample(std::span(in).subspan(from, len), std::span(up_b).subspan(2 * from, 2 * len));
    baseline->downsample(std::span(in2).subspan(2 * from, 2 * len),
                         std::span(down_a).subspan(from, len));
    fused->downsample(std::span(in2).subspan(2 * from, 2 * len),
                      std::span(down_b).subspan(from, len));
  }
  double worst = 0.0;
  std::size_t differing = 0;
  for (const auto& [a, b] : {std::pair(&up_a, &up_b), std::pair(&down_a, &down_b)}) {
    for (std::size_t i = 0; i < a->size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<double>((*a)[i]) - (*b)[i]));
      differing += (*a)[i] != (*b)[i] ? 1 : 0;
    }
  }
  EXPECT_LE(worst, kFusedTolerance<T>);
  // Fused rounding shows somewhere: the fast kernels did run.
  EXPECT_GT(differing, 0u);
}

TEST_P(InstructionSetTest, FusedKernelsRealiseTheBaselineFilters) {
  if (!quorvane_simd::cpu_supports(InstructionSet::Avx2Fma)) {
    GTEST_SKIP() << "this CPU runs the baseline only";
  }
  expect_close_to_baseline<float>(GetParam());
  expect_close_to_baseline<double>(GetParam());
}

template <class T>
void expect_pair_equals_channels(StageKind kind, InstructionSet set) {
  auto left = make_stage<T>(kind, set);
  auto right = make_stage<T>(kind, set);
  auto pair_left = make_stage<T>(kind, set);
  auto pair_right = make_stage<T>(kind, set);
  const auto in_l = test_signal<T>(1000, 1);
  const auto in_r = test_signal<T>(1000, 2);
  const auto in2_l = test_signal<T>(2000, 3);
  const auto in2_r = test_signal<T>(2000, 4);
  std::vector<T> up_l(2000), up_r(2000), pair_up_l(2000), pair_up_r(2000);
  std::vector<T> down_l(1000), down_r(1000), pair_down_l(1000), pair_down_r(1000);
  for (const auto& [from, len] : kCalls) {
    const auto in = [&](const std::vector<T>& v) { return std::span(v).subspan(from, len); };
    const auto in2 = [&](const std::vector<T>& v) {
      return std::span(v).subspan(2 * from, 2 * len);
    };
    const auto up = [&](std::vector<T>& v) { return std::span(v).subspan(2 * from, 2 * len); };
    const auto down = [&](std::vector<T>& v) { return std::span(v).subspan(from, len); };
    left->upsample(in(in_l), up(up_l));
    right->upsample(in(in_r), up(up_r));
    pair_left->upsample_pair(*pair_right, in(in_l), up(pair_up_l), in(in_r), up(pair_up_r));
    left->downsample(in2(in2_l), down(down_l));
    right->downsample(in2(in2_r), down(down_r));
    pair_left->downsample_pair(*pair_right, in2(in2_l), down(pair_down_l), in2(in2_r),
                               down(pair_down_r));
  }
  EXPECT_EQ(pair_up_l, up_l);
  EXPECT_EQ(pair_up_r, up_r);
  EXPECT_EQ(pair_down_l, down_l);
  EXPECT_EQ(pair_down_r, down_r);
}

TEST_P(InstructionSetTest, StereoPairsGiveWhatTheirChannelsGiveAlone) {
  for (InstructionSet set : quorvane_simd::supported_instruction_sets()) {
    SCOPED_TRACE(quorvane_simd::instruction_set_name(set));
    expect_pair_equals_channels<float>(GetParam(), set);
    expect_pair_equals_channels<double>(GetParam(), set);
  }
}

INSTANTIATE_TEST_SUITE_P(AllStages, InstructionSetTest,
                         ::testing::ValuesIn(testing_kinds::kAllKinds),
                         [](const auto& info) { return testing_kinds::kind_name(info.param); });

}  // namespace
}  // namespace quorvane_oversampling
