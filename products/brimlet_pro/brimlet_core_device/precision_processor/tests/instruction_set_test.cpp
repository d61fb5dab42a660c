// The whole processor in each instruction set against the baseline: the AVX2+FMA build differs
// only by the rounding of the filters' fused multiply-adds, in either sample width, through
// clipping, the limiter and changes of oversampling and phase mode.
#include <gtest/gtest.h>

#include <cmath>

#include "processor_rig.h"

namespace brimlet_core_device::precision_processor {
namespace {

using parameters::OversamplingMode;
using parameters::PhaseMode;
using quorvane_simd::InstructionSet;
using testing::ProcessorRig;
using testing::Signal;

// The largest difference fused rounding may make to an output sample (the output stays within
// ±1): about 32 units in the last place of a 32-bit sample; far less for 64-bit samples.
constexpr double kTolerance32 = 4e-6;
constexpr double kTolerance64 = 1e-10;

double largest_difference(const Signal& a, const Signal& b) {
  double worst = 0.0;
  for (size_t c = 0; c < a.size(); ++c) {
    for (size_t j = 0; j < a[c].size(); ++j) worst = std::max(worst, std::abs(a[c][j] - b[c][j]));
  }
  return worst;
}

TEST(InstructionSets, FusedBuildProcessesAsTheBaselineWithinRounding) {
  if (!quorvane_simd::cpu_supports(InstructionSet::Avx2Fma)) {
    GTEST_SKIP() << "this CPU runs the baseline only";
  }
  struct Case {
    OversamplingMode mode;
    PhaseMode phase;
  };
  const Case cases[] = {{OversamplingMode::Off, PhaseMode::LinearPhase},
                        {OversamplingMode::Quality, PhaseMode::LinearPhase},
                        {OversamplingMode::Quality, PhaseMode::MinimumPhase},
                        {OversamplingMode::Maximum, PhaseMode::LinearPhase},
                        {OversamplingMode::Balanced, PhaseMode::MinimumPhase}};
  // Driven 6 dB into the clipper, in blocks of uneven lengths; halfway through, the other
  // phase mode takes over with its fade.
  const Signal first_half = testing::noise(2, 6000, 1.4, 5);
  const Signal second_half = testing::noise(2, 6000, 1.4, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " phase " << int(c.phase));
    const auto setup = [&](parameters::BrimletControlState& s) {
      s.set_oversampling_mode(c.mode);
      s.set_phase_mode(c.phase);
    };
    for (bool wide : {false, true}) {
      ProcessorRig baseline(48000.0, 512, 2, setup, InstructionSet::Sse2);
      ProcessorRig fused(48000.0, 512, 2, setup, InstructionSet::Avx2Fma);
      const auto run = [wide](ProcessorRig& rig, const Signal& in) {
        return wide ? rig.run64(in, 400) : rig.run32(in, 317);
      };
      const double tolerance = wide ? kTolerance64 : kTolerance32;
      EXPECT_LE(largest_difference(run(baseline, first_half), run(fused, first_half)), tolerance);
      for (ProcessorRig* rig : {&baseline, &fused}) {
        rig->controls->set_phase_mode(c.phase == PhaseMode::LinearPhase ? PhaseMode::MinimumPhase
                                                                        : PhaseMode::LinearPhase);
      }
      EXPECT_LE(largest_difference(run(baseline, second_half), run(fused, second_half)), tolerance);
    }
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor
