// Phase mode, oversampling and clip-bounds changes, with the notifications and latency
// re-check they cause.
#include <gtest/gtest.h>

#include "brimlet_core_device/device_shared.h"
#include "device_fixture.h"
#include "outcome.h"

namespace brimlet_core_device {
namespace {

using fixtures::describe_all;
using fixtures::outcome;
using Sent = std::vector<std::string>;

class SettingsChangesTest : public fixtures::DeviceTest {
 protected:
  // A device as if last activated at `rate`, without building a processor.
  Built activated_at(double rate) {
    auto built = make_device();
    built.shared().sample_rate.store(rate);
    built.shared().has_activated.store(true);
    return built;
  }
  static SetOversamplingPayload payload(std::string mode) {
    SetOversamplingPayload p;
    p.mode = std::move(mode);
    return p;
  }
};

TEST_F(SettingsChangesTest, PhaseModeChangeIsAnnouncedThenMovesTheLatency) {
  auto built = activated_at(48000.0);
  BrimletDeviceShared& shared = built.shared();
  const uint32_t linear = shared.settings_latency();

  auto state = shared.set_phase_mode("minimum_phase");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->value, "minimum_phase");
  EXPECT_EQ(state->options, phase_mode_options());
  const uint32_t minimum = shared.settings_latency();
  EXPECT_NE(minimum, linear);
  EXPECT_EQ(describe_all(built.sink->take()),
            (Sent{"property brimlet.phase-mode", "latency " + std::to_string(minimum),
                  "event marker"}));

  // The same mode again, and a refused spelling, send nothing and change nothing.
  EXPECT_EQ(shared.set_phase_mode("minimum_phase")->value, "minimum_phase");
  EXPECT_EQ(outcome(shared.set_phase_mode("Minimum_phase")),
            "INVALID_ARGUMENT: Unknown phase mode: Minimum_phase");
  EXPECT_EQ(shared.phase_mode_state().value, "minimum_phase");
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(SettingsChangesTest, RefusedOversamplingRequestsChangeNothing) {
  auto built = activated_at(48000.0);
  BrimletDeviceShared& shared = built.shared();
  const OversamplingEditState before = shared.oversampling_edit_state();

  auto with = [&](SetOversamplingPayload p) { return outcome(shared.set_oversampling(p)); };
  auto custom4 = payload("custom");
  custom4.custom_factor = 4;
  auto order7 = payload("quality");
  order7.filter_order = 7;
  auto both_wrong = payload("turbo");
  both_wrong.strict_ceiling = "Limiter";
  auto bad_ceiling = payload("off");
  bad_ceiling.strict_ceiling = "Limiter";
  bad_ceiling.custom_factor = 64;

  EXPECT_EQ(with(custom4), "INVALID_ARGUMENT: Unknown custom oversampling factor: 4");
  EXPECT_EQ(with(order7), "INVALID_ARGUMENT: Unknown IIR filter order: 7");
  EXPECT_EQ(with(both_wrong), "INVALID_ARGUMENT: Unknown oversampling mode: turbo");
  EXPECT_EQ(with(bad_ceiling), "INVALID_ARGUMENT: Unknown strict ceiling mode: Limiter");
  EXPECT_EQ(shared.oversampling_edit_state(), before);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(SettingsChangesTest, AbsentFieldsKeepTheStoredValues) {
  auto built = activated_at(48000.0);
  BrimletDeviceShared& shared = built.shared();
  auto off64 = payload("off");
  off64.custom_factor = 64;
  ASSERT_TRUE(shared.set_oversampling(off64).ok());
  EXPECT_EQ(shared.oversampling_edit_state().state,
            (OversamplingState{"off", 64, 1, 8, true, "limiter"}));

  // Custom without a factor takes the stored 64; the filter order alone under linear phase
  // changes the project but not the latency.
  ASSERT_TRUE(shared.set_oversampling(payload("custom")).ok());
  EXPECT_EQ(shared.oversampling_edit_state().state.effective_factor, 64u);
  built.sink->take();
  auto order12 = payload("custom");
  order12.filter_order = 12;
  order12.adaa_enabled = false;
  ASSERT_TRUE(shared.set_oversampling(order12).ok());
  EXPECT_EQ(describe_all(built.sink->take()), Sent{"property brimlet.oversampling"});
  EXPECT_EQ(shared.oversampling_edit_state().state,
            (OversamplingState{"custom", 64, 64, 12, false, "limiter"}));

  // Everything as stored: nothing to announce.
  ASSERT_TRUE(shared.set_oversampling(payload("custom")).ok());
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(SettingsChangesTest, TheLimiterAddsItsLookAheadAtTheLastActivationRate) {
  struct Case {
    double rate;
    uint32_t lookahead;
  };
  const Case cases[] = {{48000.0, 24}, {44100.0, 22}, {96000.0, 48}, {0.0, 1}};
  for (const auto& c : cases) {
    auto built = activated_at(c.rate);
    BrimletDeviceShared& shared = built.shared();
    auto off = payload("quality");
    off.strict_ceiling = "off";
    ASSERT_TRUE(shared.set_oversampling(off).ok());
    const uint32_t without = shared.settings_latency();
    built.sink->take();

    auto limiter = payload("quality");
    limiter.strict_ceiling = "limiter";
    ASSERT_TRUE(shared.set_oversampling(limiter).ok());
    EXPECT_EQ(shared.settings_latency(), without + c.lookahead) << c.rate;
    EXPECT_EQ(describe_all(built.sink->take()),
              (Sent{"property brimlet.oversampling",
                    "latency " + std::to_string(without + c.lookahead), "event marker"}))
        << c.rate;
  }
}

TEST_F(SettingsChangesTest, LatencyRecheckSendsTheMarkerOnlyAfterAnActivation) {
  auto built = make_device();  // never activated: rate 0, look-ahead 1
  BrimletDeviceShared& shared = built.shared();
  const uint32_t now = shared.settings_latency();
  shared.recheck_latency(now);
  EXPECT_TRUE(built.sink->take().empty());
  shared.recheck_latency(now + 5);
  EXPECT_EQ(describe_all(built.sink->take()), Sent{"latency " + std::to_string(now)});
  shared.has_activated.store(true);
  shared.recheck_latency(now + 5);
  EXPECT_EQ(describe_all(built.sink->take()),
            (Sent{"latency " + std::to_string(now), "event marker"}));
}

TEST_F(SettingsChangesTest, ClipBoundsLinkIsAnnouncedOnlyWhenItFlips) {
  auto built = make_device();
  BrimletDeviceShared& shared = built.shared();
  EXPECT_FALSE(shared.set_clip_bounds_link(false));
  EXPECT_TRUE(built.sink->take().empty());
  EXPECT_TRUE(shared.set_clip_bounds_link(true));
  EXPECT_TRUE(shared.clip_bounds_link_state().linked);
  EXPECT_EQ(describe_all(built.sink->take()), Sent{"property brimlet.clip-bounds-link"});
  EXPECT_TRUE(shared.set_clip_bounds_link(true));
  EXPECT_TRUE(built.sink->take().empty());
}

}  // namespace
}  // namespace brimlet_core_device
