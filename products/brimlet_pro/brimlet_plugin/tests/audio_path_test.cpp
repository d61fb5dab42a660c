// The built brimlet_pro.clap on the audio path, driven through the project's test host: its
// process call neither allocates nor locks in any setting, the strict ceiling holds on loud
// noise in every oversampling mode, and a saved state survives a trip through a new instance.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_session.h"
#include "lock_counter.h"
#include "test_support/alloc_counter.h"

namespace brimlet_plugin::testing {
namespace {

using test_support::AllocationScope;

class BrimletAudioPath : public InitialisedBundle {};

// 32-bit and 64-bit blocks in pairs, so that every case also switches width both ways.
bool wide_block(size_t i) { return (i / 2) % 2 == 1; }

double fraction(double x) { return x - std::floor(x); }

// Every parameter moves in every block, some twice, toggles and bypass included.
ParamValues busy_changes(size_t i) {
  const double t = static_cast<double>(i);
  return {
      {BrimletParamId::InputGain, fraction(0.2 + 0.37 * t)},
      {BrimletParamId::Curve, fraction(0.1 + 0.29 * t)},
      {BrimletParamId::CleanBelow, fraction(0.6 + 0.23 * t)},
      {BrimletParamId::Ceiling, i % 2 == 0 ? 0.9 : 1.0},
      {BrimletParamId::DryWet, i % 3 == 0 ? 0.5 : 1.0},
      {BrimletParamId::Inflate, 0.3 * static_cast<double>(i % 4)},
      {BrimletParamId::InflateEnable, static_cast<double>(i % 2)},
      {BrimletParamId::SoftClipEnable, static_cast<double>((i / 2) % 2)},
      {BrimletParamId::Bypass, i % 6 == 4 ? 1.0 : 0.0},
      {BrimletParamId::OutputGain, fraction(0.5 + 0.11 * t)},
      {BrimletParamId::InputGain, fraction(0.7 + 0.19 * t)},
  };
}

// What a block of the audio path did beyond its audio.
struct BlockCost {
  uint64_t allocations = 0;
  uint64_t locks = 0;
  int errors = 0;
};

BlockCost run_blocks(AudioSession& session, size_t first, size_t count) {
  BlockCost cost;
  AllocationScope allocations;
  LockScope locks;
  for (size_t i = first; i < first + count; ++i) {
    if (session.block(wide_block(i)) == CLAP_PROCESS_ERROR) ++cost.errors;
  }
  cost.allocations = allocations.count();
  cost.locks = locks.count();
  return cost;
}

// A zero from the counters means something only if they see into the bundle.
TEST_F(BrimletAudioPath, CountersSeeAllocationsAndLocksMadeInsideTheBundle) {
  clap_test_host::HostRecord host;
  const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
  ASSERT_NE(factory, nullptr);
  AllocationScope allocations;
  LockScope locks;
  const clap_plugin_t* plugin =
      factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  ASSERT_TRUE(plugin->activate(plugin, AudioSession::kSampleRate, 1, AudioSession::kMaxFrames));
  EXPECT_GT(allocations.count(), 0u);
  EXPECT_GT(locks.count(), 0u);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

TEST_F(BrimletAudioPath, ProcessAllocatesNothingAndTakesNoLockInAnySetting) {
  constexpr size_t kBlocks = 12;
  for (PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
    for (StrictCeiling strict :
         {StrictCeiling::Off, StrictCeiling::HardClip, StrictCeiling::Limiter}) {
      for (const DeviceSettings& settings : every_oversampling(phase, strict)) {
        SCOPED_TRACE(describe(settings));
        AudioSession session;
        ASSERT_TRUE(session.start(settings));
        // The settings are in force: the reported latency is theirs.
        EXPECT_EQ(session.driver().latency(),
                  expected_latency(settings, AudioSession::kSampleRate));
        session.prepare_events(kBlocks, busy_changes);
        const BlockCost cost = run_blocks(session, 0, kBlocks);
        EXPECT_EQ(cost.allocations, 0u);
        EXPECT_EQ(cost.locks, 0u);
        EXPECT_EQ(cost.errors, 0);
        EXPECT_EQ(session.non_finite(), 0u);
      }
    }
  }
}

// A new oversampling mode restored while active starts the other oversampled path at the next
// block and crossfades to it once its filters have settled (at most 928 samples, here within the
// 24 blocks after the change); the blocks of the switch must be as free of allocations and locks
// as any other.
TEST_F(BrimletAudioPath, ChangingTheOversamplingWhileActiveAllocatesNothingAndTakesNoLock) {
  constexpr size_t kBlocks = 8;
  constexpr size_t kSwitchBlocks = 24;
  struct Case {
    DeviceSettings from, to;
  } cases[] = {
      {{OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       {OversamplingMode::Maximum, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter}},
      {{OversamplingMode::Maximum, 8, PhaseMode::MinimumPhase, StrictCeiling::HardClip},
       {OversamplingMode::Custom, 2, PhaseMode::MinimumPhase, StrictCeiling::HardClip}},
      {{OversamplingMode::Balanced, 8, PhaseMode::LinearPhase, StrictCeiling::Off},
       {OversamplingMode::Quality, 8, PhaseMode::MinimumPhase, StrictCeiling::Limiter}},
      {{OversamplingMode::Ultra, 8, PhaseMode::MinimumPhase, StrictCeiling::Limiter},
       {OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Off}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.from) + " -> " + describe(c.to));
    AudioSession session;
    ASSERT_TRUE(session.start(c.from));
    session.prepare_events(kBlocks + kSwitchBlocks, busy_changes);
    const BlockCost before = run_blocks(session, 0, kBlocks);
    const double energy_before = session.energy();
    ASSERT_TRUE(restore_settings(session.driver(), c.to));
    const BlockCost after = run_blocks(session, kBlocks, kSwitchBlocks);
    EXPECT_EQ(before.allocations + after.allocations, 0u);
    EXPECT_EQ(before.locks + after.locks, 0u);
    EXPECT_EQ(before.errors + after.errors, 0);
    EXPECT_EQ(session.non_finite(), 0u);

    // The same blocks without the change: the change reached the audio.
    AudioSession unchanged;
    ASSERT_TRUE(unchanged.start(c.from));
    unchanged.prepare_events(kBlocks + kSwitchBlocks, busy_changes);
    run_blocks(unchanged, 0, kBlocks);
    EXPECT_EQ(unchanged.energy(), energy_before);
    run_blocks(unchanged, kBlocks, kSwitchBlocks);
    EXPECT_NE(unchanged.energy(), session.energy());
  }
}

// Soft clip off and up to +12 dB of input gain into a -1 dB ceiling: above 1x nothing but the
// strict ceiling stands between the filters' overshoot and the output, as the rows without it
// show; at 1x there are no filters and the clipper alone holds the ceiling.
TEST_F(BrimletAudioPath, StrictCeilingHoldsOnLoudNoiseInEveryOversamplingMode) {
  constexpr size_t kBlocks = 24;
  constexpr double kCeilingNormalized = 23.0 / 24.0;  // -1 dB
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  const ParamValues loud = {{BrimletParamId::SoftClipEnable, 0.0},
                            {BrimletParamId::Ceiling, kCeilingNormalized},
                            {BrimletParamId::DryWet, 1.0},
                            {BrimletParamId::InputGain, 1.0}};
  for (PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
    for (StrictCeiling strict :
         {StrictCeiling::Off, StrictCeiling::HardClip, StrictCeiling::Limiter}) {
      for (const DeviceSettings& settings : every_oversampling(phase, strict)) {
        SCOPED_TRACE(describe(settings));
        AudioSession session;
        ASSERT_TRUE(session.start(settings, loud));
        // The drive and the curve keep moving: between +3 and +12 dB.
        session.prepare_events(kBlocks, [](size_t i) {
          return ParamValues{{BrimletParamId::InputGain, 0.75 + 0.25 * fraction(0.37 * i)},
                             {BrimletParamId::Curve, fraction(0.29 * i)}};
        });
        for (size_t i = 0; i < kBlocks; ++i) {
          ASSERT_NE(session.block(wide_block(i)), CLAP_PROCESS_ERROR) << "block " << i;
        }
        EXPECT_EQ(session.non_finite(), 0u);
        const bool filtered = settings.mode != OversamplingMode::Off;
        if (strict == StrictCeiling::Off && filtered) {
          EXPECT_GT(std::min(session.peak32(), session.peak64()), 1.0);
          continue;
        }
        EXPECT_LE(session.peak64(), ceiling);
        // 32-bit buffers hold the ceiling as its 32-bit value.
        EXPECT_LE(session.peak32(), static_cast<double>(static_cast<float>(ceiling)));
        // Held at the ceiling, not far below it.
        EXPECT_GT(std::min(session.peak32(), session.peak64()), 0.99 * ceiling);
      }
    }
  }
}

std::vector<uint8_t> saved_bytes(const clap_test_host::PluginDriver& driver) {
  clap_test_host::MemoryOStream out;
  EXPECT_TRUE(driver.save(out));
  return out.bytes;
}

TEST_F(BrimletAudioPath, StateSavedLoadedIntoANewInstanceAndSavedAgainKeepsItsBytes) {
  struct Case {
    const char* name;
    DeviceSettings settings;
    ParamValues params;
    size_t blocks;  // processed with parameter changes before the save
  } cases[] = {
      {"a new instance", {}, {}, 0},
      {"edited settings and parameters, then automated",
       {OversamplingMode::Custom, 32, PhaseMode::MinimumPhase, StrictCeiling::HardClip},
       {{BrimletParamId::Ceiling, 0.75},
        {BrimletParamId::Inflate, 0.4},
        {BrimletParamId::InflateEnable, 1.0},
        {BrimletParamId::Curve, 0.123456789}},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSession first;
    ASSERT_TRUE(first.start(c.settings, c.params));
    first.prepare_events(c.blocks, busy_changes);
    for (size_t i = 0; i < c.blocks; ++i) ASSERT_NE(first.block(wide_block(i)), CLAP_PROCESS_ERROR);
    const std::vector<uint8_t> saved = saved_bytes(first.driver());

    clap_test_host::HostRecord host;
    const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
    clap_test_host::PluginDriver second(
        factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro"));
    ASSERT_NE(second.plugin(), nullptr);
    ASSERT_TRUE(second.init());
    clap_test_host::MemoryIStream in(saved);
    EXPECT_TRUE(second.load(in));
    const std::vector<uint8_t> resaved = saved_bytes(second);
    second.destroy();
    EXPECT_EQ(std::string(resaved.begin(), resaved.end()), std::string(saved.begin(), saved.end()));
  }
}

}  // namespace
}  // namespace brimlet_plugin::testing
