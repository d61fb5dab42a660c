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

// In linear phase at 2x or more the wet signal is rebuilt from the delayed input plus the clip
// residual, so audio the clipper does not touch comes out as the input delayed by the reported
// latency, bit for bit; minimum phase filters it. After a switch to minimum phase and back the
// linear-phase path is heard again, bit for bit once its crossfade is over.
TEST(ResidualForm, UnclippedAudioPassesBitForBitAgainAfterAPhaseRoundTrip) {
  ProcessorRig rig(48000.0, 64, 2, [](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Balanced);
  });
  constexpr size_t kPart = 4800;  // 100 ms
  const Signal in = noise(2, 3 * kPart, 0.3, 2);
  Signal out = constant(2, 3 * kPart, 0.0);
  const size_t latency = 59 + 24;  // 4x linear phase and the limiter's look-ahead
  const auto delayed_exactly = [&](size_t from, size_t to) {
    for (size_t c = 0; c < 2; ++c) {
      for (size_t j = from; j < to; ++j) {
        if (out[c][j] != in[c][j - latency]) return false;
      }
    }
    return true;
  };
  const auto play = [&](size_t part) {
    for (size_t pos = part * kPart; pos < (part + 1) * kPart; pos += 64) {
      ASSERT_TRUE(rig.block<double>(in, out, pos, 64).ok());
    }
  };
  play(0);
  EXPECT_TRUE(delayed_exactly(960, kPart));
  rig.controls->set_phase_mode(PhaseMode::MinimumPhase);
  play(1);
  EXPECT_FALSE(delayed_exactly(kPart + 960, 2 * kPart));
  rig.controls->set_phase_mode(PhaseMode::LinearPhase);
  play(2);
  // The switch takes the linear-phase filters' settling (128 samples) and the crossfade (480,
  // whose last sample is the new path's own); the limiter's look-ahead delays its end by 24.
  const size_t over = 2 * kPart + 128 + 479 + 24;
  EXPECT_TRUE(delayed_exactly(over, 3 * kPart));
  EXPECT_FALSE(delayed_exactly(over - 1, over));
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
