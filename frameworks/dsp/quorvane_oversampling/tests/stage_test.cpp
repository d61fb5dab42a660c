// Properties every 2x stage shares, checked for all stage types in both widths.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support/alloc_counter.h"
#include "stage_kinds.h"

namespace quorvane_oversampling {
namespace {

using testing_kinds::StageKind;

class StageTest : public ::testing::TestWithParam<StageKind> {};

template <class T>
std::vector<T> upsample_in_blocks(OversamplingStage<T>& stage, const std::vector<T>& in,
                                  std::initializer_list<std::size_t> blocks) {
  std::vector<T> out(2 * in.size());
  std::size_t pos = 0;
  auto it = blocks.begin();
  while (pos < in.size()) {
    const std::size_t len = std::min(*it, in.size() - pos);
    stage.upsample(std::span<const T>(in).subspan(pos, len),
                   std::span<T>(out).subspan(2 * pos, 2 * len));
    pos += len;
    if (++it == blocks.end()) it = blocks.begin();
  }
  return out;
}

template <class T>
std::vector<T> downsample_in_blocks(OversamplingStage<T>& stage, const std::vector<T>& in,
                                    std::initializer_list<std::size_t> blocks) {
  std::vector<T> out(in.size() / 2);
  std::size_t pos = 0;
  auto it = blocks.begin();
  while (pos < out.size()) {
    const std::size_t len = std::min(*it, out.size() - pos);
    stage.downsample(std::span<const T>(in).subspan(2 * pos, 2 * len),
                     std::span<T>(out).subspan(pos, len));
    pos += len;
    if (++it == blocks.end()) it = blocks.begin();
  }
  return out;
}

template <class T>
void expect_block_split_invariance(StageKind kind) {
  const auto in = testing_kinds::test_signal<T>(1000);
  const auto in2 = testing_kinds::test_signal<T>(2000, 7);
  auto whole = testing_kinds::make_stage<T>(kind);
  const auto up_ref = upsample_in_blocks(*whole, in, {1000});
  const auto down_ref = downsample_in_blocks(*whole, in2, {1000});
  for (auto blocks : {std::initializer_list<std::size_t>{1}, {127}, {128}, {129}, {615},
                      {1, 127, 128, 129, 615}}) {
    auto split = testing_kinds::make_stage<T>(kind);
    EXPECT_EQ(upsample_in_blocks(*split, in, blocks), up_ref) << *blocks.begin();
    EXPECT_EQ(downsample_in_blocks(*split, in2, blocks), down_ref) << *blocks.begin();
  }
}

TEST_P(StageTest, OutputDoesNotDependOnBlockSplit) {
  expect_block_split_invariance<float>(GetParam());
  expect_block_split_invariance<double>(GetParam());
}

TEST_P(StageTest, ConstantInputSettlesToOne) {
  auto stage = testing_kinds::make_stage<double>(GetParam());
  // The all-pass sections near the unit circle take a few thousand samples to settle.
  std::vector<double> ones(4000, 1.0), up(8000), down(2000);
  stage->upsample(ones, up);
  stage->downsample(ones, down);
  const bool prototype_up = GetParam() == StageKind::kPolyphasePlain ||
                            GetParam() == StageKind::kPolyphaseCompensated;
  // The 107-tap prototype's two phases each sum to 1 only within its stopband ripple.
  EXPECT_NEAR(up[7998], prototype_up ? 0.99999966 : 1.0, prototype_up ? 1e-8 : 1e-12);
  EXPECT_NEAR(up[7999], prototype_up ? 1.00000034 : 1.0, prototype_up ? 1e-8 : 1e-12);
  EXPECT_NEAR(down[1999], 1.0, 1e-12);
}

TEST_P(StageTest, ResetBehavesLikeANewStage) {
  const auto in = testing_kinds::test_signal<double>(300);
  auto used = testing_kinds::make_stage<double>(GetParam());
  std::vector<double> scratch(600), scratch_down(150);
  used->upsample(in, scratch);
  used->downsample(scratch, scratch_down);
  used->reset();
  for (std::size_t i = 0; i < used->state_len(); ++i) EXPECT_EQ(used->get_state(i), 0.0);
  auto fresh = testing_kinds::make_stage<double>(GetParam());
  std::vector<double> a(600), b(600), da(300), db(300);
  used->upsample(in, a);
  fresh->upsample(in, b);
  EXPECT_EQ(a, b);
  used->downsample(a, da);
  fresh->downsample(b, db);
  EXPECT_EQ(da, db);
}

TEST_P(StageTest, StateMovesBetweenWidths) {
  const auto in = testing_kinds::test_signal<double>(600);
  auto wide = testing_kinds::make_stage<double>(GetParam());
  auto narrow = testing_kinds::make_stage<float>(GetParam());
  ASSERT_EQ(wide->state_len(), narrow->state_len());
  std::vector<double> up(1200), down(600);
  // Run the first half in double, move the history, and continue in both widths.
  wide->upsample(std::span(in).first(300), std::span(up).first(600));
  wide->downsample(std::span<const double>(up).first(600), std::span(down).first(300));
  for (std::size_t i = 0; i < wide->state_len(); ++i) narrow->set_state(i, wide->get_state(i));
  for (std::size_t i = 0; i < wide->state_len(); ++i) {
    EXPECT_NEAR(narrow->get_state(i), wide->get_state(i), 1e-6) << i;
  }
  std::vector<float> in_f(in.begin() + 300, in.end()), up_f(600), down_f(300);
  wide->upsample(std::span(in).subspan(300), std::span(up).subspan(600));
  narrow->upsample(in_f, up_f);
  std::vector<double> second_half(up.begin() + 600, up.end());
  wide->downsample(second_half, std::span(down).subspan(300));
  std::vector<float> second_half_f(second_half.begin(), second_half.end());
  narrow->downsample(second_half_f, down_f);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_NEAR(up_f[i], up[600 + i], 2e-6) << i;
  for (std::size_t i = 0; i < 300; ++i) ASSERT_NEAR(down_f[i], down[300 + i], 2e-6) << i;
}

// One NaN or infinity from upstream leaves no lasting trace: the output turns finite once the
// filter's memory has let it go (a recursive filter's never does by itself), and later follows
// a stage that never saw it. The bad sample arrives in a first call, the rest in a second.
template <class T>
void expect_recovery(StageKind kind, double bad) {
  constexpr std::size_t kFirst = 400, kMemory = 64, kSettled = 2000;
  const auto clean = testing_kinds::test_signal<T>(4000);
  auto hit = clean;
  hit[10] = static_cast<T>(bad);
  const T tolerance = sizeof(T) == 4 ? T(1e-5) : T(1e-9);
  const auto expect_follows = [&](const std::vector<T>& out, const std::vector<T>& ref,
                                  std::size_t finite_from, std::size_t equal_from,
                                  const char* direction) {
    for (std::size_t i = finite_from; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << direction << " " << bad << " at " << i;
    }
    for (std::size_t i = equal_from; i < out.size(); ++i) {
      ASSERT_NEAR(out[i], ref[i], tolerance) << direction << " " << bad << " at " << i;
    }
  };
  auto up_clean = testing_kinds::make_stage<T>(kind);
  auto up_hit = testing_kinds::make_stage<T>(kind);
  expect_follows(upsample_in_blocks(*up_hit, hit, {kFirst, 4000}),
                 upsample_in_blocks(*up_clean, clean, {kFirst, 4000}), 2 * (kFirst + kMemory),
                 2 * kSettled, "up");
  const auto clean2 = testing_kinds::test_signal<T>(8000, 3);
  auto hit2 = clean2;
  hit2[21] = static_cast<T>(bad);
  auto down_clean = testing_kinds::make_stage<T>(kind);
  auto down_hit = testing_kinds::make_stage<T>(kind);
  expect_follows(downsample_in_blocks(*down_hit, hit2, {kFirst, 4000}),
                 downsample_in_blocks(*down_clean, clean2, {kFirst, 4000}), kFirst + kMemory,
                 kSettled, "down");
}

TEST_P(StageTest, NonFiniteInputLeavesNoLastingTrace) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    expect_recovery<float>(GetParam(), bad);
    expect_recovery<double>(GetParam(), bad);
  }
}

TEST_P(StageTest, ProcessingDoesNotAllocate) {
  auto stage = testing_kinds::make_stage<float>(GetParam());
  const auto in = testing_kinds::test_signal<float>(1024);
  std::vector<float> up(2048), down(1024);
  test_support::AllocationScope scope;
  stage->upsample(in, up);
  stage->downsample(up, down);
  stage->reset();
  EXPECT_EQ(scope.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllStages, StageTest, ::testing::ValuesIn(testing_kinds::kAllKinds),
                         [](const auto& info) { return testing_kinds::kind_name(info.param); });

}  // namespace
}  // namespace quorvane_oversampling
