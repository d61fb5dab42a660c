#include <gtest/gtest.h>

#include "precision_processor/floating_point_mode.h"
#include "processor_rig.h"
#include "test_support/alloc_counter.h"

#include <xmmintrin.h>

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

void plain_1x(BrimletControlState& c) {
  c.set_oversampling_mode(OversamplingMode::Off);
  c.set_strict_ceiling(StrictCeiling::Off);
}

TEST(BlockDriver, DcAtDefaultSettingsSettlesOnTheCurve) {
  ProcessorRig rig(48000.0, 512, 2, plain_1x);
  const Signal in = constant(2, 9600, 1.0);
  const Signal out32 = rig.run32(in);
  EXPECT_NEAR(out32[0].back(), 0.92698645, 1e-7);
  EXPECT_NEAR(out32[1].back(), 0.92698645, 1e-7);
  ProcessorRig rig64(48000.0, 512, 2, plain_1x);
  EXPECT_NEAR(rig64.run64(in)[0].back(), 0.92698645, 1e-7);
}

// Bypass and dry/wet move over 5 ms (240 samples at 48 kHz) in equal steps: the 240th sample
// of the fade is fully there, bit for bit.
TEST(BlockDriver, BypassAndDryWetFadeOverFiveMilliseconds) {
  struct Case {
    const char* name;
    BrimletParamId row;
    double value;
  };
  const Case cases[] = {{"bypass on", BrimletParamId::Bypass, 1.0},
                        {"dry/wet to 0 %", BrimletParamId::DryWet, 0.0}};
  for (const Case& c : cases) {
    ProcessorRig rig(48000.0, 512, 2, plain_1x);
    const Signal in = constant(2, 2048, 1.0);
    Signal out = constant(2, 2048, 0.0);
    ASSERT_TRUE(rig.block<double>(in, out, 0, 512).ok());
    const double processed = out[0][511];
    ASSERT_NEAR(processed, 0.92698645, 1e-6);
    rig.param_event(c.row, c.value, 0);
    ASSERT_TRUE(rig.block<double>(in, out, 512, 512).ok());
    for (size_t i = 0; i < 240; ++i) {
      const double w = static_cast<double>(i + 1) / 240.0;
      EXPECT_NEAR(out[0][512 + i], processed + (1.0 - processed) * w, 1e-9) << c.name << " " << i;
    }
    EXPECT_EQ(out[0][512 + 239], 1.0) << c.name;
    EXPECT_EQ(out[1][1023], 1.0) << c.name;
  }
}

// Below 300 Hz a control change takes effect at once, which shows exactly where the block
// was cut: events at 0, 0 and 64 in a 128-frame block give [0, 64) with the second value and
// [64, 128) with the third. An event at the block length only counts for what follows; one
// beyond it is dropped.
TEST(BlockDriver, ParameterEventsCutTheBlockAtTheirOffsets) {
  ProcessorRig rig(200.0, 256, 2, [](BrimletControlState& c) {
    plain_1x(c);
    c.set_adaa_enabled(false);
  });
  ASSERT_EQ(rig.processor->smoother().ramp_length(), 1u);
  const Signal in = constant(2, 384, 0.1);
  Signal out = constant(2, 384, 0.0);
  ASSERT_TRUE(rig.block<double>(in, out, 0, 128).ok());
  const double gain_first = 22.0 / 36.0;   // -2 dB
  const double gain_second = 18.0 / 36.0;  // -6 dB
  const double gain_third = 30.0 / 36.0;   // +6 dB
  rig.param_event(BrimletParamId::InputGain, gain_first, 0);
  rig.param_event(BrimletParamId::InputGain, gain_second, 0);
  rig.param_event(BrimletParamId::InputGain, gain_third, 64);
  rig.param_event(BrimletParamId::OutputGain, 0.0, 128);
  rig.param_event(BrimletParamId::DryWet, 0.25, 200);
  ASSERT_TRUE(rig.block<double>(in, out, 128, 128).ok());
  const double g2 = std::pow(10.0, -6.0 / 20.0);
  const double g3 = std::pow(10.0, 6.0 / 20.0);
  for (size_t j = 0; j < 64; ++j) ASSERT_NEAR(out[0][128 + j], 0.1 * g2, 1e-12) << j;
  for (size_t j = 64; j < 128; ++j) ASSERT_NEAR(out[1][128 + j], 0.1 * g3, 1e-12) << j;
  EXPECT_EQ(rig.controls->load(BrimletParamId::InputGain), gain_third);
  EXPECT_EQ(rig.controls->load(BrimletParamId::OutputGain), 0.0);
  EXPECT_EQ(rig.controls->load(BrimletParamId::DryWet), 1.0);
  ASSERT_TRUE(rig.block<double>(in, out, 256, 128).ok());
  EXPECT_NEAR(out[0][300], 0.1 * g3 * std::pow(10.0, -24.0 / 20.0), 1e-12);
}

// The host may switch the sample width between any two blocks: the 32-bit and 64-bit chains
// hand over filters, delays, fades and limiter lines, so the output continues as if one width
// had run throughout (up to single precision).
TEST(BlockDriver, AlternatingSampleWidthsContinueWithoutASeam) {
  for (PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
    auto setup = [phase](BrimletControlState& c) { c.set_phase_mode(phase); };
    const Signal in = noise(2, 4096, 1.2, 5);
    ProcessorRig only64(48000.0, 256, 2, setup);
    ProcessorRig alternating(48000.0, 256, 2, setup);
    const Signal reference = only64.run64(in, 256);
    const Signal mixed = alternating.run(in, 256, [](size_t i) { return i % 2 == 1; });
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
      for (size_t j = 0; j < in[0].size(); ++j)
        worst = std::max(worst, std::abs(reference[c][j] - mixed[c][j]));
    EXPECT_LT(worst, 2e-5) << "phase " << static_cast<int>(phase);
    EXPECT_GT(max_abs(mixed, 2048), 0.5);
  }
}

TEST(BlockDriver, FloatingPointControlWordIsRestoredOnEveryReturn) {
  ProcessorRig rig(48000.0, 256, 2);
  const Signal in = noise(2, 1024, 0.5, 9);
  Signal out = constant(2, 1024, 0.0);
  const uint32_t original = _mm_getcsr();
  for (uint32_t caller : {original & ~kFlushDenormalsMask, original | kFlushDenormalsMask}) {
    _mm_setcsr(caller);
    EXPECT_TRUE(rig.block<float>(in, out, 0, 256).ok());
    EXPECT_EQ(_mm_getcsr(), caller);
    // An oversized segment is refused with the stage banks' error, and the word still returns.
    auto refused = rig.block<double>(in, out, 0, 300);
    EXPECT_EQ(_mm_getcsr(), caller);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), pelvar_error::StatusCode::ResourceExhausted);
    EXPECT_EQ(refused.error().message(),
              "oversampling block exceeds the preallocated maximum size");
    EXPECT_TRUE(rig.block<double>(in, out, 256, 256).ok()) << "usable after an error";
  }
  _mm_setcsr(original);
}

TEST(BlockDriver, ProcessAllocatesNothing) {
  ProcessorRig rig(48000.0, 256, 2,
                   [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Delta); });
  const Signal in = noise(2, 2048, 1.0, 13);
  Signal out = constant(2, 2048, 0.0);
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());  // first touches of lazily mapped pages
  rig.telemetry->set_collection(true);
  pelvar_event::ParamEventList params(8);
  (void)params.push({pelvar_event::ParamEventKind::Value, 3, 0.5, 0});
  test_support::AllocationScope scope;
  for (size_t i = 1; i < 8; ++i) {
    rig.param_event(BrimletParamId::Ceiling, 0.5, 17);
    rig.param_event(BrimletParamId::Bypass, i % 2 == 0 ? 1.0 : 0.0, 100);
    // Switches, their first blocks among the blocks counted: one that replaces a switch still
    // settling, and one back to settings whose filters ran before and wait to be cleared.
    if (i == 2) rig.controls->set_oversampling_mode(OversamplingMode::Maximum);
    if (i == 3) rig.controls->set_phase_mode(PhaseMode::MinimumPhase);
    if (i == 6) {
      rig.controls->set_oversampling_mode(OversamplingMode::Quality);
      rig.controls->set_phase_mode(PhaseMode::LinearPhase);
    }
    if (i == 7) rig.controls->set_strict_ceiling(StrictCeiling::HardClip);
    const bool wide = i % 3 == 0;
    ASSERT_TRUE(wide ? rig.block<double>(in, out, i * 256, 256).ok()
                     : rig.block<float>(in, out, i * 256, 256).ok());
  }
  (void)rig.processor->apply_param_events(params);
  EXPECT_EQ(scope.count(), 0u);
}

// Offline renders never carry a monitor signal: with delta monitoring requested the output
// is the processed signal, bit for bit.
TEST(BlockDriver, OfflineRenderIgnoresTheMonitor) {
  const Signal in = noise(2, 2048, 1.0, 21);
  ProcessorRig plain(48000.0, 512, 2);
  ProcessorRig delta(48000.0, 512, 2,
                     [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Delta); });
  Signal expected = constant(2, 2048, 0.0);
  Signal got = constant(2, 2048, 0.0);
  for (size_t pos = 0; pos < 2048; pos += 512) {
    ASSERT_TRUE(plain.block<double>(in, expected, pos, 512, true).ok());
    ASSERT_TRUE(delta.block<double>(in, got, pos, 512, true).ok());
  }
  EXPECT_EQ(expected, got);
  EXPECT_FALSE(delta.processor->monitor_active());
}

TEST(BlockDriver, SegmentMetersAndBypassStateReachTheBlockMeters) {
  ProcessorRig rig(48000.0, 256, 2);
  const Signal in = constant(2, 256, 0.5);
  Signal out = constant(2, 256, 0.0);
  rig.param_event(BrimletParamId::Bypass, 0.5, 0);
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());
  const telemetry::BlockMeters& m = rig.processor->block_meters();
  EXPECT_EQ(m.processing_state, 2);
  EXPECT_EQ(m.peak_input, 0.5f);
  EXPECT_EQ(m.sample_count, 512u);
  EXPECT_EQ(m.input_meters[1].count, 256u);
  EXPECT_NEAR(m.input_sum_sq, 512 * 0.25, 1e-9);
  EXPECT_EQ(m.clean_below_db, -3.0f);
}

// Mono: only channel 0 runs. Without an output port nothing is written, yet the ramps go on.
TEST(BlockDriver, MonoAndMissingPorts) {
  ProcessorRig mono(48000.0, 256, 1, plain_1x);
  const Signal in = constant(1, 2048, 1.0);
  EXPECT_NEAR(mono.run32(in, 256)[0].back(), 0.92698645, 1e-7);

  ProcessorRig rig(48000.0, 256, 2);
  Signal out = constant(2, 256, 0.0);
  ASSERT_TRUE(rig.block<float>(constant(2, 256, 0.5), out, 0, 128).ok());
  pelvar_audio_buffer::AudioPortBuffers<float> no_output(rig.storage32.in_views, {}, 512, 128, 0);
  core_device_interface::DeviceProcessContext context{
      no_output, rig.events, rig.note_output, rig.param_output, std::nullopt, false};
  rig.param_event(BrimletParamId::DryWet, 0.0, 0);
  ASSERT_TRUE(rig.processor->process(context).ok());
  const auto& dry_wet = rig.processor->smoother().ramp(processor::ParameterSmoother::kDryWet);
  EXPECT_EQ(dry_wet.remaining, 240u - 128u);
}

// Monitoring changes what is heard, never what is metered: bypass listening plays the aligned
// input (unmatched until the meter has a reading), delta listening plays what the clipper
// changed, which is nothing below the knee.
TEST(BlockDriver, MonitorModesChangeTheOutputButNotTheMeters) {
  struct Case {
    const char* name;
    MonitorMode mode;
    double input;
    double heard;
    double metered;
  };
  const Case cases[] = {
      {"bypass listening", MonitorMode::Bypass, 1.0, 1.0, 0.92698645},
      {"delta listening below the knee", MonitorMode::Delta, 0.1, 0.0, 0.1},
  };
  for (const Case& c : cases) {
    ProcessorRig rig(48000.0, 512, 2, plain_1x);
    const Signal in = constant(2, 512, c.input);
    Signal out = constant(2, 512, 0.0);
    ASSERT_TRUE(rig.block<double>(in, out, 0, 512).ok());
    rig.controls->set_monitor_mode(c.mode);
    // Past the 20 ms delta warm-up and the 5 ms ramp.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rig.block<double>(in, out, 0, 512).ok());
    EXPECT_NEAR(out[0][511], c.heard, 1e-12) << c.name;
    EXPECT_NEAR(out[1][511], c.heard, 1e-12) << c.name;
    EXPECT_NEAR(rig.processor->block_meters().peak_output, c.metered, 1e-6) << c.name;
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
