/*
 * Exercises the control block that holds parameter values and processing settings. Values enter by
 * row or by host id, pass the storing rule, and come back through loads or through a
 * ControlSnapshot that reads them together. The settings have their own setters and getters, which
 * keep what they are given. Each test starts from a fresh block, so defaults are known.
 */
#include "parameters/control_state.h"

#include <gtest/gtest.h>

#include "test_support/alloc_counter.h"

namespace brimlet_core_device::parameters {
namespace {

TEST(ControlState, NewBlockHoldsDefaultsAndDefaultSettings) {
  BrimletControlState state;
  for (size_t i = 0; i < kParamCount; ++i) {
    const auto row = static_cast<BrimletParamId>(i);
    // Exact equality is intended: a default must reach its cell without rounding.
    EXPECT_EQ(state.load(row), default_normalized(row)) << variant_name(row);
  }
  EXPECT_EQ(state.oversampling_mode(), OversamplingMode::Quality);
  EXPECT_EQ(state.custom_factor(), 8u);
  EXPECT_EQ(state.filter_order(), 8u);
  EXPECT_EQ(state.strict_ceiling(), StrictCeiling::Limiter);
  EXPECT_EQ(state.monitor_mode(), MonitorMode::Off);
  EXPECT_EQ(state.phase_mode(), PhaseMode::LinearPhase);
  EXPECT_TRUE(state.adaa_enabled());
  EXPECT_TRUE(state.loudness_match_enabled());
}

TEST(ControlState, SnapshotListsValuesInItsOwnOrder) {
  BrimletControlState state;
  // Counting starts after the block is built, and the count is checked straight after the read, so
  // that only the snapshot is measured.
  test_support::AllocationScope allocations;
  const ControlSnapshot s = ControlSnapshot::read(state);
  EXPECT_EQ(allocations.count(), 0u);
  // Listed in the order of want below, which is neither row order nor host id order. Both arrays
  // need kParamCount entries, because the loop reads that many.
  const double got[] = {s.input_gain,     s.output_gain,     s.clean_below, s.dry_wet,
                        s.ceiling,        s.curve,           s.bypass,      s.inflate,
                        s.inflate_enable, s.soft_clip_enable};
  const double want[] = {2.0 / 3.0, 2.0 / 3.0, 0.875, 1.0, 1.0, 0.5, 0.0, 0.0, 0.0, 1.0};
  for (size_t i = 0; i < kParamCount; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(ControlState, StoresGoThroughTheStoringRule) {
  BrimletControlState state;
  // A toggle snaps to on from 0.5 upwards, while a continuous value is clamped, so 1.7 becomes
  // 1.0.
  state.store(BrimletParamId::Bypass, 0.5);
  state.store(BrimletParamId::DryWet, 1.7);
  EXPECT_EQ(state.load(BrimletParamId::Bypass), 1.0);
  EXPECT_EQ(state.load(BrimletParamId::DryWet), 1.0);

  // Host id 9 is the Curve row, 3 is Dry/Wet.
  EXPECT_TRUE(state.store_by_id(9, 0.25));
  EXPECT_EQ(state.load(BrimletParamId::Curve), 0.25);
  EXPECT_EQ(state.load_by_id(3), 1.0);
  EXPECT_EQ(ControlSnapshot::read(state).curve, 0.25);

  // Ids run from 0 to 9, so 10 is the first one refused: the store reports false and the load
  // comes back empty.
  EXPECT_FALSE(state.store_by_id(10, 0.5));
  EXPECT_FALSE(state.load_by_id(10).has_value());
}

TEST(ControlState, SettingCellsHoldWholeValues) {
  BrimletControlState state;
  // Each value differs from its default, and the setters run before the first check, so a setter
  // that disturbed another cell would show up.
  state.set_oversampling_mode(OversamplingMode::Custom);
  state.set_custom_factor(64);
  state.set_strict_ceiling(StrictCeiling::HardClip);
  state.set_phase_mode(PhaseMode::MinimumPhase);
  state.set_monitor_mode(MonitorMode::Delta);
  state.set_adaa_enabled(false);
  EXPECT_EQ(state.oversampling_mode(), OversamplingMode::Custom);
  EXPECT_EQ(state.custom_factor(), 64u);
  EXPECT_EQ(state.strict_ceiling(), StrictCeiling::HardClip);
  EXPECT_EQ(state.phase_mode(), PhaseMode::MinimumPhase);
  EXPECT_EQ(state.monitor_mode(), MonitorMode::Delta);
  EXPECT_FALSE(state.adaa_enabled());
  // A number outside the list is kept as it is; its readers decide what it means.
  state.set_oversampling_mode(OversamplingMode{9});
  EXPECT_EQ(static_cast<uint32_t>(state.oversampling_mode()), 9u);
}

}  // namespace
}  // namespace brimlet_core_device::parameters
