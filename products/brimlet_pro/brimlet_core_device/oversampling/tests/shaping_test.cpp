#include "oversampling/shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "clip_curve/centred_blend.h"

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

// Centred, the same steps are averaged around each input instead of trailing it, and the
// average is mixed in only where the curve clips hard, past the full-clip level: no lag below
// the ceiling, flat above it.
TEST(ShapeChunk, ClipOnlyAdaaCentredOnEachSample) {
  std::vector<double> block{0.5, 0.5, 1.5, 0.2, 1.3, 0.8};
  std::vector<double> residual(6);
  std::vector<ClipCurveSettings<double>> clips(6, hard<double>());
  std::vector<InflatorSettings<double>> off(6, clip_curve::inflator_settings<double>(0.0));
  double previous = 0;
  CompositeAdaa adaa;
  shape_chunk<double>(block, std::span<double>(residual), clips, off, ShapingMode::Adaa, 1,
                      previous, adaa, quorvane_simd::detected_instruction_set(), AdaaSpan::Centred);
  // 0 -> 0.5 and 0.5 -> 0.5 never reach the ceiling: the inputs themselves.
  EXPECT_EQ(block[0], 0.5);
  EXPECT_EQ(block[1], 0.5);
  // 0.5 -> 1.5 heads out to a peak only 0.5 past the ceiling: the plain clip.
  EXPECT_EQ(block[2], 1.0);
  EXPECT_EQ(residual[2], 1.0 - 1.5);
  // 1.5 -> 0.2 falls from a sample 0.5 past the ceiling, all of it average: over [0.85, -0.45],
  // all of it below the ceiling, the input, where the trailing average gives 0.63.
  EXPECT_NEAR(block[3], 0.2, 1e-15);
  EXPECT_NEAR(residual[3], 0.0, 1e-15);
  // 0.2 -> 1.3 heads out: the plain clip again.
  EXPECT_EQ(block[4], 1.0);
  // 1.3 -> 0.8 falls from 0.3 past the ceiling, three quarters of the way to clipping hard
  // (0.4 past): smoothstep(3/4) = 27/32 of the average over [0.55, 1.05],
  // (1.05 - 0.5 - 0.55^2 / 2) / 0.5, and the rest the input.
  const double average = (1.05 - 0.5 - 0.55 * 0.55 / 2.0) / 0.5;
  EXPECT_NEAR(block[5], 0.8 + 27.0 / 32.0 * (average - 0.8), 1e-12);
  EXPECT_NEAR(residual[5], 27.0 / 32.0 * (average - 0.8), 1e-12);
}

// Clip-only ADAA written out sample by sample from the curve and its antiderivative: settings
// entry i / chunk, F(previous) recomputed with the sample's own entry. Trailing: the average
// over [u, x] against the midpoint m (the delta never zeroed). Centred: the average over
// [x - d/2, x + d/2], d = x - u, against x, mixed into the curve at x by the share that
// `clip_curve::CentredAverageShare` gives (its rule is centred_blend_test's).
template <class T>
void reference_clip_adaa(const std::vector<T>& input,
                         const std::vector<ClipCurveSettings<T>>& clips, std::size_t chunk,
                         bool delta, AdaaSpan span, std::vector<T>& y, std::vector<T>& residual) {
  y = input;
  residual = input;
  T u = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const ClipCurveSettings<T>& s = clips[i / chunk];
    const ClipCurveSettings<double> wide{s.knee_start, s.ceiling, s.knee_width, s.knee_power,
                                         s.hard_clip};
    const bool centred = span == AdaaSpan::Centred;
    const T x = input[i];
    const T m = (x + u) / T(2);
    const double dx = static_cast<double>(x) - static_cast<double>(u);
    const double lo = centred ? static_cast<double>(x) - 0.5 * dx : static_cast<double>(u);
    const double hi = centred ? static_cast<double>(x) + 0.5 * dx : static_cast<double>(x);
    const double e = s.ceiling;
    const double quotient =
        (clip_curve::integrate_clip_curve(wide, hi) - clip_curve::integrate_clip_curve(wide, lo)) /
        (hi - lo);
    if (centred) {
      const T plain = clip_curve::apply_clip_curve(s, x);
      const clip_curve::CentredAverageShare share_of(s.full_clip_level(),
                                                     clip_curve::bend_width(s, 0.0));
      const double share = share_of(static_cast<double>(x), static_cast<double>(u));
      const double average = std::abs(dx) < 1e-6 ? static_cast<double>(plain) : quotient;
      y[i] = share == 0.0 ? plain
                          : std::clamp(static_cast<T>(plain + share * (average - plain)), -s.ceiling,
                                       s.ceiling);
      residual[i] = y[i] - x;
    } else {
      y[i] = std::abs(dx) < 1e-6 ? clip_curve::apply_clip_curve(s, m)
                                 : static_cast<T>(std::clamp(quotient, -e, e));
      const T level = s.hard_clip ? s.ceiling : s.knee_start;
      const bool untouched = std::abs(x) <= level && std::abs(u) <= level;
      residual[i] = (!delta && untouched) ? T(0) : y[i] - m;
    }
    u = x;
  }
}

template <class T>
bool same_sample(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(a) ==
         std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(b);
}

// Steps too small to divide by at rest and held still: each level held for a stretch, both
// signs. Inside the knee and past the ceiling of every curve of the table below, exactly at
// their knee starts and ceilings and one step of T above them, where the curve stops passing its
// input; a NaN; and the largest T, whose midpoint overflows.
template <class T>
std::vector<T> held_levels() {
  constexpr T kLevels[] = {T(0.9), T(1.2), T(1.7), T(0.6), T(0.5), T(1.0), T(0.9), T(1.4),
                           std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::max()};
  std::vector<T> out;
  for (const T level : kLevels) {
    for (const T v : {level, std::nextafter(level, T(2)), -level}) out.insert(out.end(), 40, v);
  }
  return out;
}

template <class T>
void expect_clip_adaa_matches_reference() {
  // Noise across the whole curve, with held values, steps too small to divide by, exact
  // zeros and a NaN, over more samples than one pass of the kernel takes; then signals at
  // rest over whole passes: zeros of both signs, noise at -140 dBFS, and held levels.
  std::vector<T> input(1000);
  uint32_t state = 7;
  const auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  };
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<T>(2.2 * uniform());
  for (std::size_t i = 300; i < 310; ++i) input[i] = input[299];
  for (std::size_t i = 500; i < 520; ++i) input[i] = input[499] + static_cast<T>(1e-7 * (i - 499));
  for (std::size_t i = 600; i < 640; ++i) input[i] = T(0);
  input[777] = std::numeric_limits<T>::quiet_NaN();
  input.insert(input.end(), 300, T(0));
  input.insert(input.end(), 300, T(-0.0));
  for (std::size_t i = 0; i < 300; ++i) input.push_back(static_cast<T>(1e-7 * uniform()));
  const std::vector<T> held = held_levels<T>();
  input.insert(input.end(), held.begin(), held.end());

  const ClipCurveSettings<T> knee_power_2 = soft<T>();
  const ClipCurveSettings<T> knee_power_1_6{T(0.5), T(0.9), T(0.9), T(1.6), false};
  const ClipCurveSettings<T> plain_clip = hard<T>();
  const ClipCurveSettings<T> table[] = {knee_power_2, knee_power_1_6, plain_clip};
  constexpr std::size_t kChunk = 4;
  for (const ClipCurveSettings<T>& main : table) {
    for (const ClipCurveSettings<T>& other : table) {
      // Long stretches of one entry with a stretch of another in between.
      std::vector<ClipCurveSettings<T>> clips(input.size() / kChunk, main);
      std::fill(clips.begin() + 60, clips.begin() + 90, other);
      clips[200] = other;
      std::vector<InflatorSettings<T>> off(clips.size(), clip_curve::inflator_settings<T>(0.0));
      std::vector<T> want_y, want_residual;

      // Every instruction set shapes exactly as the reference does.
      for (quorvane_simd::InstructionSet set : quorvane_simd::supported_instruction_sets()) {
        for (AdaaSpan span : {AdaaSpan::Trailing, AdaaSpan::Centred}) {
          SCOPED_TRACE(::testing::Message()
                       << quorvane_simd::instruction_set_name(set) << " span " << int(span));
          reference_clip_adaa(input, clips, kChunk, false, span, want_y, want_residual);
          std::vector<T> block = input;
          std::vector<T> residual(input.size());
          T previous = 0;
          CompositeAdaa adaa;
          shape_chunk<T>(block, std::span<T>(residual), clips, off, ShapingMode::Adaa, kChunk,
                         previous, adaa, set, span);
          for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_TRUE(same_sample(block[i], want_y[i]))
                << i << ": " << block[i] << " " << want_y[i];
            ASSERT_TRUE(same_sample(residual[i], want_residual[i])) << i;
          }
          EXPECT_EQ(previous, input.back());

          reference_clip_adaa(input, clips, kChunk, true, span, want_y, want_residual);
          std::vector<T> delta = input;
          previous = 0;
          clip_delta_chunk<T>(delta, clips, kChunk, true, previous, set, span);
          for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_TRUE(same_sample(delta[i], want_residual[i])) << i;
          }
        }
      }
    }
  }
}

TEST(ShapeChunk, ClipOnlyAdaaFollowsTheCurveSampleBySample) {
  expect_clip_adaa_matches_reference<float>();
  expect_clip_adaa_matches_reference<double>();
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

// A block fed to the pass in uneven pieces is shaped exactly as in one call: the samples, the
// residual, the previous sample, the composite cache and the report, with runs of equal
// settings and 1x whole-block chunks cut anywhere, in every mode and with the inflator on.
TEST(ShapingPass, AnyCutGivesTheOneCallResult) {
  struct Case {
    const char* name;
    ShapingMode mode;
    bool hard_clip;
    double inflate;
    std::size_t chunk;  // oversampled samples per settings entry
    std::size_t every;  // settings change every this many entries (0: never)
    bool adaa;          // clip delta only
    AdaaSpan span = AdaaSpan::Trailing;
  };
  const Case cases[] = {
      {"adaa clip-only 1x whole block", ShapingMode::Adaa, false, 0.0, 0, 0, true},
      {"adaa clip-only centred 1x whole block", ShapingMode::Adaa, false, 0.0, 0, 0, true,
       AdaaSpan::Centred},
      {"adaa composite centred 1x", ShapingMode::Adaa, false, 0.4, 1, 5, true, AdaaSpan::Centred},
      {"clip delta adaa centred 1x", ShapingMode::ClipDelta, true, 0.0, 0, 0, true,
       AdaaSpan::Centred},
      {"adaa clip-only 4x, settings moving", ShapingMode::Adaa, false, 0.0, 4, 3, true},
      {"adaa hard 16x", ShapingMode::Adaa, true, 0.0, 16, 0, true},
      {"adaa composite 4x", ShapingMode::Adaa, false, 0.4, 4, 5, true},
      {"plain inflator 8x", ShapingMode::Plain, false, 0.6, 8, 2, true},
      {"plain 1x", ShapingMode::Plain, false, 0.0, 1, 7, true},
      {"clip delta adaa 4x", ShapingMode::ClipDelta, false, 0.0, 4, 3, true},
      {"clip delta plain 2x", ShapingMode::ClipDelta, true, 0.0, 2, 0, false},
  };
  const std::size_t cuts[] = {1, 3, 64, 17, 200, 2, 129};
  constexpr std::size_t kTotal = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t chunk = c.chunk == 0 ? kTotal : c.chunk;
    const std::size_t entries = (kTotal + chunk - 1) / chunk;
    std::vector<ClipCurveSettings<float>> clips(entries,
                                                c.hard_clip ? hard<float>() : soft<float>());
    std::vector<InflatorSettings<float>> infl(entries,
                                              clip_curve::inflator_settings<float>(c.inflate));
    for (std::size_t e = 0; c.every > 0 && e < entries; ++e) {
      clips[e].knee_start = 0.5f + 0.02f * static_cast<float>((e / c.every) % 5);
    }
    std::vector<float> block(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) block[i] = 1.6f * std::sin(0.013f * float(i));

    std::vector<float> whole = block, whole_res(kTotal, 9.0f);
    float whole_prev = 0.1f;
    CompositeAdaa whole_adaa;
    ShapingPass<float> one(clips, infl, c.mode, chunk, kTotal, c.adaa, whole_prev, &whole_adaa,
                           quorvane_simd::detected_instruction_set(), c.span);
    one.feed(whole, std::span<float>(whole_res));
    const ShapingReport whole_report = one.finish();

    std::vector<float> cut = block, cut_res(kTotal, 9.0f);
    float cut_prev = 0.1f;
    CompositeAdaa cut_adaa;
    ShapingPass<float> pieces(clips, infl, c.mode, chunk, kTotal, c.adaa, cut_prev, &cut_adaa,
                              quorvane_simd::detected_instruction_set(), c.span);
    for (std::size_t pos = 0, i = 0; pos < kTotal; ++i) {
      const std::size_t len = std::min(cuts[i % std::size(cuts)], kTotal - pos);
      pieces.feed(std::span<float>(cut).subspan(pos, len),
                  std::span<float>(cut_res).subspan(pos, len));
      pos += len;
    }
    EXPECT_EQ(pieces.finish(), whole_report);
    EXPECT_EQ(cut, whole);
    EXPECT_EQ(cut_res, whole_res);
    EXPECT_EQ(std::bit_cast<uint32_t>(cut_prev), std::bit_cast<uint32_t>(whole_prev));
    EXPECT_NE(cut, block);
  }
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
