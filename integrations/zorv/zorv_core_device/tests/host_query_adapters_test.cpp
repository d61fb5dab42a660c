/*
 * Tests the small adapters that answer the host's questions about tail, render mode and latency.
 * Each adapter is built over shared state and asked directly, without a device or a plug-in
 * instance. A render mode request only changes the shared record, and the mode in use stays as it
 * was until activation. Latency is read from a shared cell that is written elsewhere.
 */
#include <gtest/gtest.h>

#include "zorv_core_device/latency_adapter.h"
#include "zorv_core_device/render_adapter.h"
#include "zorv_core_device/tail_adapter.h"

namespace zorv_core_device {
namespace {

using core_device_interface::Tail;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::RenderMode;

// A view where only the tail matters; the other overrides are there because the interface demands
// them.
class TailView final : public core_device_interface::RealtimeView {
 public:
  explicit TailView(Tail tail) : tail_(tail) {}
  uint32_t audio_port_count(core_device_interface::PortDirection) const override { return 0; }
  std::optional<std::size_t> audio_port_channel_count(
      uint32_t, core_device_interface::PortDirection) const override {
    return {};
  }
  uint32_t note_port_count(core_device_interface::PortDirection) const override { return 0; }
  uint32_t param_count() const override { return 0; }
  base::Result<double, pelvar_error::RealtimeError> param_base_value(uint32_t) const override {
    return 0.0;
  }
  Tail tail() const override { return tail_; }

 private:
  Tail tail_;
};

TEST(TailAdapter, GivesTheHostsFrameCount) {
  // An infinite tail has no frame count of its own, so it is reported as the largest uint32_t
  // value.
  const std::pair<Tail, uint32_t> cases[] = {
      {Tail::none(), 0}, {Tail::frames(480), 480}, {Tail::infinite(), 4294967295u}};
  for (const auto& [tail, frames] : cases)
    EXPECT_EQ(TailAdapter(std::make_shared<TailView>(tail)).tail_frames(), frames);
}

TEST(RenderAdapter, ModeChangesWaitForTheNextActivation) {
  // While active, asking for the mode already in use is accepted; only a real change is refused.
  const struct {
    bool active;
    RenderMode requested;
    bool accepted;
  } cases[] = {
      {false, RenderMode::Offline, true},
      {false, RenderMode::Realtime, true},
      {true, RenderMode::Realtime, true},
      {true, RenderMode::Offline, false},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<RenderModeState>(
        RenderModeRecord{c.active, RenderMode::Realtime, RenderMode::Realtime});
    RenderAdapter adapter(state, nullptr);
    const auto result = adapter.set_render_mode(c.requested);
    EXPECT_EQ(result.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(result.error(), PluginError::requires_inactive());
      EXPECT_EQ(result.error().display(), "operation requires inactive processing state");
    }
    // This copies the record out, and the lock is released at the end of the statement.
    const RenderModeRecord after = *state->lock();
    EXPECT_EQ(after.requested_mode, c.accepted ? c.requested : RenderMode::Realtime);
    // Even an accepted change leaves this alone: for an inactive Offline request, requested_mode
    // becomes Offline while active_mode stays Realtime.
    EXPECT_EQ(after.active_mode, RenderMode::Realtime);
  }
}

TEST(RenderAdapter, HardRealtimeRequirementComesFromTheRenderControl) {
  struct Control final : core_device_interface::RenderControl {
    bool has_hard_realtime_requirement() const override { return true; }
  };
  auto state = std::make_shared<RenderModeState>();
  // Without a render control the answer is no.
  EXPECT_FALSE(RenderAdapter(state, nullptr).has_hard_realtime_requirement());
  EXPECT_TRUE(RenderAdapter(state, std::make_shared<Control>()).has_hard_realtime_requirement());
}

TEST(RenderAdapterDeathTest, PoisonedRecordStops) {
  auto state = std::make_shared<RenderModeState>();
  state->lock().poison();
  // The statement runs in a child process, which must die with this message instead of going on
  // with a poisoned record.
  EXPECT_DEATH((void)RenderAdapter(state, nullptr).set_render_mode(RenderMode::Offline),
               "render mode state mutex poisoned");
}

TEST(LatencyAdapter, ReadsTheLatestActivationsLatency) {
  auto cell = std::make_shared<LatencyCell>(0);
  LatencyAdapter adapter(cell);
  EXPECT_EQ(adapter.latency_frames(), 0u);
  // Stored after the adapter was built, so the adapter must read the shared cell on each call and
  // not keep a copy.
  cell->store(1234);
  EXPECT_EQ(adapter.latency_frames(), 1234u);
}

}  // namespace
}  // namespace zorv_core_device
