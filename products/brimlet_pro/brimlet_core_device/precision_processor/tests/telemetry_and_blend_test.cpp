#include <gtest/gtest.h>

#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::OversamplingMode;
using parameters::PhaseMode;

// Each switch-on of collection starts one new processing session; segments that see the same
// word again start none. A bypass at 0.5 shows as bypassed.
TEST(Telemetry, EachSwitchOnStartsOneSessionAndBypassShows) {
  ProcessorRig rig(48000.0, 256, 2);
  const Signal in = noise(2, 256, 0.5, 1);
  Signal out = constant(2, 256, 0.0);
  auto session = [&] {
    auto snap = rig.telemetry->snapshot(std::nullopt);
    return snap.frame ? snap.frame->processing.session_id : 0;
  };
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());
  const uint64_t before = session();
  rig.telemetry->set_collection(true);
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());
  EXPECT_EQ(session(), before + 1);
  rig.telemetry->set_collection(false);
  rig.telemetry->set_collection(true);
  rig.param_event(BrimletParamId::Bypass, 0.5, 0);
  ASSERT_TRUE(rig.block<float>(in, out, 0, 256).ok());
  auto snap = rig.telemetry->snapshot(std::nullopt);
  ASSERT_TRUE(snap.frame.has_value());
  EXPECT_EQ(snap.frame->processing.session_id, before + 2);
  EXPECT_EQ(snap.frame->processing.state, "bypassed");
}

// The wet signal is rebuilt from the delayed input plus the clip residual only in linear
// phase: switching to it ramps the blend up over 5 ms once the banks have switched; switching
// back drops it at once.
TEST(ResidualBlend, RisesOverTheRampAndFallsAtOnce) {
  ProcessorRig rig(48000.0, 64, 2, [](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Balanced);
    c.set_phase_mode(PhaseMode::MinimumPhase);
  });
  const Signal in = noise(2, 64, 0.5, 2);
  Signal out = constant(2, 64, 0.0);
  ASSERT_TRUE(rig.block<double>(in, out, 0, 64).ok());
  EXPECT_EQ(rig.processor->residual_blend().current(), 0.0);

  rig.controls->set_phase_mode(PhaseMode::LinearPhase);
  std::vector<double> trace;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(rig.block<double>(in, out, 0, 64).ok());
    trace.push_back(rig.processor->residual_blend().current());
  }
  const auto first = std::find_if(trace.begin(), trace.end(), [](double b) { return b > 0.0; });
  ASSERT_NE(first, trace.end());
  EXPECT_GT(first - trace.begin(), 3) << "waits for the bank's 10 ms fade-out";
  for (auto it = first; it != trace.end(); ++it) {
    const double steps = static_cast<double>(it - first + 1) * 64.0;
    EXPECT_NEAR(*it, std::min(1.0, steps / 240.0), 1e-12);
  }
  EXPECT_EQ(trace.back(), 1.0);

  rig.controls->set_phase_mode(PhaseMode::MinimumPhase);
  bool dropped = false;
  for (int i = 0; i < 40 && !dropped; ++i) {
    ASSERT_TRUE(rig.block<double>(in, out, 0, 64).ok());
    const double b = rig.processor->residual_blend().current();
    ASSERT_TRUE(b == 1.0 || b == 0.0) << b;
    dropped = b == 0.0;
  }
  EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
