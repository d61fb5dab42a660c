#include "oversampling/shaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace brimlet_core_device::oversampling {
namespace {

// Knee from 0.6 over 0.8 with power 2 meets the ceiling 1.0 with zero slope.
template <class T>
ClipCurveSettings<T> soft() {
  return {T(0.6), T(1.0), T(0.8), T(2.0), false};
}
template <class T>
ClipCurveSettings<T> hard() {
  return {T(0.6), T(1.0), T(0.8), T(2.0), true};
}

template <class T>
ShapingReport run_plain(std::vector<T>& block, std::type_identity_t<std::vector<T>>* residual,
                        const std::type_identity_t<ClipCurveSettings<T>>& clip, double inflate = 0.0,
                        std::size_t chunk = 1, ShapingMode mode = ShapingMode::Plain) {
  const std::size_t entries = (block.size() + chunk - 1) / chunk;
  std::vector<ClipCurveSettings<T>> clips(entries, clip);
  std::vector<InflatorSettings<T>> infl(entries, clip_curve::inflator_settings<T>(inflate));
  T previous = 0;
  CompositeAdaa adaa;
  std::optional<std::span<T>> res;
  if (residual) res = std::span<T>(*residual);
  return shape_chunk<T>(block, res, clips, infl, mode, chunk, previous, adaa);
}

TEST(SettingsChunkLen, Cases) {
  std::vector<ClipCurveSettings<double>> clips(8, soft<double>());
  std::vector<InflatorSettings<double>> off(8, clip_curve::inflator_settings<double>(0.0));
  std::vector<InflatorSettings<double>> on = off;
  on[5].mix = 0.3;
  const ShapingInput<double> adaa{clips, off, ShapingMode::Adaa};
  // One entry per base-rate sample unless 1x with ADAA.
  EXPECT_EQ(settings_chunk_len(adaa, 4, 8, true), 4u);
  EXPECT_EQ(settings_chunk_len(adaa, 1, 8, false), 1u);
  EXPECT_EQ(settings_chunk_len(adaa, 1, 1, true), 1u);
  // 1x with ADAA and constant settings: the whole block is one chunk.
  EXPECT_EQ(settings_chunk_len(adaa, 1, 8, true), 8u);
  EXPECT_EQ(settings_chunk_len(ShapingInput<double>{clips, on, ShapingMode::Adaa}, 1, 8, true), 1u);
  EXPECT_EQ(settings_chunk_len(ShapingInput<double>{clips, on, ShapingMode::ClipDelta}, 1, 8, true),
            8u);
  EXPECT_EQ(settings_chunk_len(ShapingInput<double>{{}, {}, ShapingMode::FilterOnly}, 1, 8, true),
            1u);
  auto varied = clips;
  varied[7].knee_power = 2.5;
  EXPECT_EQ(settings_chunk_len(ShapingInput<double>{varied, off, ShapingMode::Adaa}, 1, 8, true), 1u);
  auto with_nan = clips;
  for (auto& c : with_nan) c.knee_start = std::nan("");
  EXPECT_EQ(settings_chunk_len(ShapingInput<double>{with_nan, off, ShapingMode::Adaa}, 1, 8, true),
            1u);
}

TEST(ShapeChunk, SettingsEntryPerBaseRateSampleAt4x) {
  // Entry 0 clips hard at 0.5, entry 1 passes: oversampled samples 0-3 and 4-7 follow them.
  std::vector<ClipCurveSettings<double>> clips{{0.5, 0.5, 0.0, 2.0, true},
                                               {2.0, 3.0, 1.0, 2.0, true}};
  std::vector<InflatorSettings<double>> infl(2);
  std::vector<double> block(8, 0.9);
  double previous = 0;
  CompositeAdaa adaa;
  shape_chunk<double>(block, std::nullopt, clips, infl, ShapingMode::Plain, 4, previous, adaa);
  EXPECT_EQ(block, (std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.9, 0.9, 0.9, 0.9}));
  EXPECT_EQ(previous, 0.9);
}

TEST(ShapeChunk, BelowTheKneeNothingChanges) {
  std::vector<float> block(64), residual(64, 7.0f);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.5f * std::sin(0.3f * i);
  const auto input = block;
  const ShapingReport report = run_plain(block, &residual, soft<float>());
  EXPECT_EQ(block, input);
  EXPECT_EQ(residual, std::vector<float>(64, 0.0f));
  EXPECT_EQ(report, ShapingReport{});
}

template <class T>
void expect_activity_thresholds() {
  struct Case {
    bool hard;
    T peak;
    ClipActivity activity;
  };
  const Case cases[] = {
      {false, soft<T>().knee_start + soft<T>().knee_width - T(0.00001), ClipActivity::Ceiling},
      {false, T(0.61), ClipActivity::SoftClip},
      {false, T(0.6), ClipActivity::None},
      {true, T(0.999995), ClipActivity::Ceiling},
      {true, T(0.9999), ClipActivity::None},
  };
  for (const Case& c : cases) {
    std::vector<T> block{T(0.1), -c.peak, T(0.2)};
    const auto report = run_plain(block, nullptr, c.hard ? hard<T>() : soft<T>());
    EXPECT_EQ(report.activity, c.activity) << c.hard << " " << c.peak;
  }
}

TEST(ShapeChunk, ActivityThresholds) {
  expect_activity_thresholds<float>();
  expect_activity_thresholds<double>();
}

TEST(ShapeChunk, GainReductionIsTheCurvesAlone) {
  // Peak 2.0 hard-clipped to 1.0: 6.02 dB, with or without the inflator, with or without ADAA.
  for (ShapingMode mode : {ShapingMode::Plain, ShapingMode::Adaa}) {
    for (double inflate : {0.0, 0.8}) {
      std::vector<double> block{0.3, 2.0, -0.7, 0.1};
      const auto report = run_plain(block, nullptr, hard<double>(), inflate, 1, mode);
      EXPECT_NEAR(report.gain_reduction_db, 20 * std::log10(2.0), 1e-12);
      EXPECT_EQ(report.activity, ClipActivity::Ceiling);
    }
  }
  std::vector<double> silent(16, 0.0);
  EXPECT_EQ(run_plain(silent, nullptr, hard<double>()), ShapingReport{});
}

TEST(ShapeChunk, PlainPathWithInflatorMatchesTheChain) {
  std::vector<double> block{0.2, -0.5, 0.9, 1.3};
  std::vector<double> residual(4);
  const auto inputs = block;
  const auto infl = clip_curve::inflator_settings<double>(0.7);
  run_plain(block, &residual, soft<double>(), 0.7);
  for (std::size_t i = 0; i < 4; ++i) {
    const double expected = clip_curve::apply_composite(soft<double>(), infl, inputs[i]);
    EXPECT_EQ(block[i], expected);
    EXPECT_EQ(residual[i], expected - inputs[i]);
  }
}

TEST(ShapeChunk, ClipOnlyAdaa) {
  const auto s = hard<double>();
  std::vector<double> block{0.5, 0.5, 1.5, 0.2};
  std::vector<double> residual(4);
  run_plain(block, &residual, s, 0.0, 1, ShapingMode::Adaa);
  // 0 -> 0.5: below the ceiling, the quotient is the midpoint, and the residual is exactly 0.
  EXPECT_NEAR(block[0], 0.25, 1e-15);
  EXPECT_EQ(residual[0], 0.0);
  // Equal inputs: f of the midpoint instead of a 0/0 quotient.
  EXPECT_EQ(block[1], 0.5);
  // 0.5 -> 1.5 crosses the ceiling: (F(1.5) - F(0.5)) / 1 = (1.5 - 0.5 - 0.125) = 0.875.
  EXPECT_NEAR(block[2], 0.875, 1e-15);
  EXPECT_NEAR(residual[2], 0.875 - 1.0, 1e-15);
  // 1.5 -> 0.2: (F(0.2) - F(1.5)) / -1.3.
  EXPECT_NEAR(block[3], (0.02 - (1.5 - 0.5)) / -1.3, 1e-15);
}

TEST(ClipDelta, PlainAndAdaa) {
  const auto s = hard<float>();
  std::vector<ClipCurveSettings<float>> clips(4, s);
  std::vector<float> block{0.5f, 1.5f, -2.0f, 0.25f};
  float previous = 0;
  clip_delta_chunk<float>(block, clips, 1, false, previous);
  EXPECT_EQ(block, (std::vector<float>{0.0f, -0.5f, 1.0f, 0.0f}));
  EXPECT_EQ(previous, 0.25f);

  std::vector<float> smooth{0.25f, 0.5f, 0.5f};
  previous = 0;
  clip_delta_chunk<float>(smooth, clips, 1, true, previous);
  // Below the ceiling the anti-aliased curve is the midpoint: nothing changes.
  for (float v : smooth) EXPECT_NEAR(v, 0.0f, 1e-7f);
  EXPECT_EQ(previous, 0.5f);
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
