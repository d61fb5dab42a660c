#include "precision_processor/strict_ceiling_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "parameters/control_state.h"
#include "processor/control_buffers.h"

namespace brimlet_core_device::precision_processor {
namespace {

using parameters::StrictCeiling;

constexpr double kRate = 48000.0;
constexpr size_t kBlock = 256;
constexpr uint64_t kRamp = 240;

// Runs one stretch: limiter over `wet`, then every sample through the stage. Answers the wet
// output and the first companion of channel 0.
struct StageRig {
  StageRig() : stage(kBlock, StrictCeiling::Off, kRate), controls(state, kBlock) {}

  void stretch(StrictCeiling mode, const std::vector<double>& wet,
               const std::vector<double>& companion, std::vector<double>& wet_out,
               std::vector<double>& companion_out) {
    const size_t n = wet.size();
    stage.prepare(limiter, n, mode, kRamp);
    limiter.process(stage.limiter_lines(), {std::span<const double>(wet), {}}, 1, n, controls);
    wet_out.resize(n);
    companion_out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      StrictCeilingStage<double>::Companions c{companion[i], 0.0, 0.0};
      wet_out[i] = stage.process_sample(0, i, c, wet[i], controls.ceiling_at(i));
      companion_out[i] = c[0];
    }
  }

  strict_ceiling::LookaheadLimiter limiter{kRate};
  StrictCeilingStage<double> stage;
  parameters::BrimletControlState state;
  processor::ControlBuffers<double> controls;
};

std::vector<double> ramp_signal(size_t n, double from) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = from + 0.001 * static_cast<double>(i);
  return v;
}

// Off -> Limiter: over 240 samples the companions slide from undelayed to 24 samples late,
// in step with the limited signal; afterwards both are the input 24 samples late.
TEST(StrictCeilingStage, LimiterFadeMovesCompanionsWithTheLimitedSignal) {
  StageRig rig;
  std::vector<double> wet_out, companion_out;
  rig.stretch(StrictCeiling::Off, ramp_signal(kBlock, 0.0), ramp_signal(kBlock, 0.0), wet_out,
              companion_out);
  EXPECT_EQ(wet_out[100], 0.1);
  EXPECT_EQ(companion_out[100], 0.1);

  const std::vector<double> in = ramp_signal(kBlock, 0.256);
  rig.stretch(StrictCeiling::Limiter, in, in, wet_out, companion_out);
  for (size_t i = 0; i < kBlock; ++i) {
    const double delayed = 0.256 + 0.001 * (static_cast<double>(i) - 24.0);
    const double w = std::min(1.0, static_cast<double>(i + 1) / 240.0);
    EXPECT_NEAR(companion_out[i], in[i] + (delayed - in[i]) * w, 1e-12) << i;
    EXPECT_NEAR(wet_out[i], companion_out[i], 1e-12) << i;
  }
  EXPECT_EQ(rig.stage.limiter_mix()[239], 1.0);
}

// Hard clip clips at the ceiling of each sample and fades over the ramp; a sample under the
// ceiling is never touched.
TEST(StrictCeilingStage, HardClipFadesInAndClipsAtTheCeiling) {
  StageRig rig;
  std::vector<double> wet_out, companion_out;
  const std::vector<double> loud(kBlock, 1.5), quiet(kBlock, -0.3);
  rig.stretch(StrictCeiling::Off, loud, quiet, wet_out, companion_out);
  EXPECT_EQ(wet_out[10], 1.5);
  rig.stretch(StrictCeiling::HardClip, loud, quiet, wet_out, companion_out);
  EXPECT_NEAR(wet_out[119], 1.5 - 0.5 * 120.0 / 240.0, 1e-12);
  EXPECT_EQ(wet_out[239], 1.0);
  EXPECT_EQ(companion_out[239], -0.3) << "companions are not delayed by the hard clip";
  rig.stretch(StrictCeiling::HardClip, quiet, quiet, wet_out, companion_out);
  EXPECT_EQ(wet_out[0], -0.3);
}

// A whole stretch at once gives what the stage gives sample by sample: through every mode, at
// rest and while fading, in stretches shorter and longer than the look-ahead.
TEST(StrictCeilingStage, StretchesGiveWhatSamplesGive) {
  using Stage = StrictCeilingStage<double>;
  Stage by_sample(kBlock, StrictCeiling::Off, kRate), by_stretch(kBlock, StrictCeiling::Off, kRate);
  strict_ceiling::LookaheadLimiter limiter_a(kRate), limiter_b(kRate);
  parameters::BrimletControlState state;
  processor::ControlBuffers<double> controls(state, kBlock);
  const auto curve = controls.clip_curve(kBlock);
  const StrictCeiling modes[] = {StrictCeiling::Off,      StrictCeiling::Off,
                                 StrictCeiling::Limiter,  StrictCeiling::Limiter,
                                 StrictCeiling::Limiter,  StrictCeiling::HardClip,
                                 StrictCeiling::HardClip, StrictCeiling::Off};
  const size_t lengths[] = {kBlock, 7, kBlock, 100, 13, kBlock, kBlock, 50};
  for (size_t k = 0; k < std::size(modes); ++k) {
    const size_t n = lengths[k];
    const std::vector<double> wet = ramp_signal(n, 0.7 + 0.1 * static_cast<double>(k));
    std::array<std::vector<double>, 3> companions{ramp_signal(n, -0.2), ramp_signal(n, 0.1),
                                                  ramp_signal(n, 0.4)};
    by_sample.prepare(limiter_a, n, modes[k], kRamp);
    by_stretch.prepare(limiter_b, n, modes[k], kRamp);
    limiter_a.process(by_sample.limiter_lines(), {std::span<const double>(wet), {}}, 1, n,
                      controls);
    limiter_b.process(by_stretch.limiter_lines(), {std::span<const double>(wet), {}}, 1, n,
                      controls);
    std::vector<double> want = wet;
    std::array<std::vector<double>, 3> want_companions = companions;
    for (size_t i = 0; i < n; ++i) {
      Stage::Companions c{want_companions[0][i], want_companions[1][i], want_companions[2][i]};
      want[i] = by_sample.process_sample(0, i, c, want[i], curve[i].ceiling);
      for (size_t j = 0; j < 3; ++j) want_companions[j][i] = c[j];
    }
    std::vector<double> got = wet;
    by_stretch.process_block(0, got, {companions[0], companions[1], companions[2]}, curve);
    EXPECT_EQ(got, want) << k;
    EXPECT_EQ(companions, want_companions) << k;
  }
}

// The host's width switch takes the delay lines along: the 32-bit stage continues the 64-bit
// one's limiter and companion lines exactly.
TEST(StrictCeilingStage, StateCopiesAcrossWidths) {
  StrictCeilingStage<double> wide(kBlock, StrictCeiling::Limiter, kRate);
  StrictCeilingStage<float> narrow(kBlock, StrictCeiling::Limiter, kRate);
  EXPECT_EQ(wide.latency(), 24u);
  strict_ceiling::LookaheadLimiter limiter(kRate);
  parameters::BrimletControlState state;
  processor::ControlBuffers<double> c64(state, kBlock);
  processor::ControlBuffers<float> c32(state, kBlock);
  const std::vector<double> in = ramp_signal(100, 0.5);
  wide.prepare(limiter, 100, StrictCeiling::Limiter, kRamp);
  limiter.process(wide.limiter_lines(), {std::span<const double>(in), {}}, 1, 100, c64);
  for (size_t i = 0; i < 100; ++i) {
    StrictCeilingStage<double>::Companions c{in[i], 0.0, 0.0};
    (void)wide.process_sample(0, i, c, in[i], 1.0);
  }
  narrow.copy_state_from(wide);
  const std::vector<float> silence(30, 0.0f);
  narrow.prepare(limiter, 30, StrictCeiling::Limiter, kRamp);
  limiter.process(narrow.limiter_lines(), {std::span<const float>(silence), {}}, 1, 30, c32);
  for (size_t i = 0; i < 24; ++i) {
    StrictCeilingStage<float>::Companions c{0.0f, 0.0f, 0.0f};
    const float x = narrow.process_sample(0, i, c, 0.0f, 1.0f);
    EXPECT_EQ(x, static_cast<float>(in[76 + i])) << i;
    EXPECT_EQ(c[0], static_cast<float>(in[76 + i])) << i;
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor
