// The strict ceiling's promise, end to end: with the soft clip off and a ceiling of -1 dB no
// output sample gets past the ceiling, whatever the oversampling lets through; the limiter
// adds exactly its look-ahead to the latency.
#include <gtest/gtest.h>

#include "oversampling/alignment.h"
#include "processor_rig.h"
#include "strict_ceiling/lookahead.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::OversamplingMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

constexpr double kCeilingNormalized = 23.0 / 24.0;
constexpr double kCeiling = 0.8912509381337456;

struct Oversampling {
  OversamplingMode mode;
  uint32_t custom_factor;
  uint32_t factor;
};
constexpr Oversampling kModes[] = {
    {OversamplingMode::Off, 8, 1},      {OversamplingMode::Balanced, 8, 4},
    {OversamplingMode::Quality, 8, 16}, {OversamplingMode::Custom, 2, 2},
    {OversamplingMode::Custom, 8, 8},   {OversamplingMode::Ultra, 8, 32},
    {OversamplingMode::Maximum, 8, 64},
};

std::function<void(BrimletControlState&)> ceiling_setup(const Oversampling& o, PhaseMode phase,
                                                        StrictCeiling strict) {
  return [=](BrimletControlState& c) {
    c.store(BrimletParamId::SoftClipEnable, 0.0);
    c.store(BrimletParamId::Ceiling, kCeilingNormalized);
    c.store(BrimletParamId::DryWet, 1.0);
    c.set_oversampling_mode(o.mode);
    c.set_custom_factor(o.custom_factor);
    c.set_phase_mode(phase);
    c.set_strict_ceiling(strict);
  };
}

TEST(CeilingGuarantee, NoOutputSamplePassesTheCeilingInAnyOversamplingMode) {
  const Signal loud_noise = noise(2, 4800, 1.0, 3);
  const Signal full_squares = squares(2, 4800);
  for (const Oversampling& o : kModes) {
    for (PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
      for (StrictCeiling strict : {StrictCeiling::HardClip, StrictCeiling::Limiter}) {
        ProcessorRig rig(48000.0, 512, 2, ceiling_setup(o, phase, strict));
        // +12 dB on the noise: the clipper works hard and the filters ring past the ceiling.
        rig.controls->store(BrimletParamId::InputGain, 1.0);
        const Signal noise_out = rig.run64(loud_noise);
        rig.controls->store(BrimletParamId::InputGain, 24.0 / 36.0);
        const Signal squares_out32 = rig.run32(full_squares, 300);
        const auto label = ::testing::Message()
                           << "factor " << o.factor << " phase " << static_cast<int>(phase)
                           << " strict " << static_cast<int>(strict);
        EXPECT_LE(max_abs(noise_out), kCeiling) << label;
        EXPECT_GT(max_abs(noise_out, 2400), 0.8) << label;
        // The 32-bit chain holds the ceiling as the 32-bit value of u.
        EXPECT_LE(max_abs(squares_out32), static_cast<double>(static_cast<float>(kCeiling)))
            << label;
      }
    }
  }
}

// A quiet impulse passes the linear-phase chain untouched; it comes out after the
// oversampling latency, plus the look-ahead when the limiter is the strict ceiling.
TEST(CeilingGuarantee, LimiterAddsItsLookaheadToTheLatency) {
  const uint64_t lookahead = strict_ceiling::lookahead_samples(48000.0);
  ASSERT_EQ(lookahead, 24u);
  for (const Oversampling& o : kModes) {
    const uint32_t oversampling = oversampling::oversampling_latency(false, o.factor, 8);
    for (StrictCeiling strict : {StrictCeiling::HardClip, StrictCeiling::Limiter}) {
      ProcessorRig rig(48000.0, 512, 2, ceiling_setup(o, PhaseMode::LinearPhase, strict));
      Signal in = constant(2, 1024, 0.0);
      in[0][10] = in[1][10] = 0.25;
      const Signal out = rig.run64(in);
      const size_t expected =
          10 + oversampling + (strict == StrictCeiling::Limiter ? lookahead : 0);
      const auto peak = std::max_element(out[0].begin(), out[0].end(), [](double a, double b) {
        return std::abs(a) < std::abs(b);
      });
      EXPECT_EQ(static_cast<size_t>(peak - out[0].begin()), expected) << "factor " << o.factor;
      EXPECT_NEAR(*peak, 0.25, 1e-9) << "factor " << o.factor;
    }
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
