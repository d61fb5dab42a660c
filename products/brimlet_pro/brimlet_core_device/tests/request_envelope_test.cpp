#include "brimlet_core_device/request_envelope.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "brimlet_core_device/request_kinds.h"
#include "counted.h"
#include "outcome.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::requests {
namespace {

using core_device_interface::DeviceRequest;
using core_device_interface::DeviceResponse;
using fixtures::outcome;

using fixtures::Counted;

TEST(RequestEnvelopeTest, DecodingChecksNameThenReplyTypeThenPayload) {
  struct Case {
    std::string got;
    std::string expected;
  };
  auto request = [](std::string_view id, std::any payload, std::type_index reply) {
    return DeviceRequest{id, std::move(payload), reply};
  };
  const Case cases[] = {
      {outcome(from_device_request<GetPhaseMode>(into_device_request<GetPhaseMode>({}))), "ok"},
      {outcome(from_device_request<GetPhaseMode>(
           request("brimlet.get_phase_mode", GetPhaseMode::Payload{}, typeid(MonitorState)))),
       "INTERNAL: Unexpected response type requested for brimlet.get_phase_mode"},
      // Both kinds answer a frame rate: only the payload type tells them apart.
      {outcome(from_device_request<SetFrameRate>(request(
           "brimlet.set_frame_rate", GetFrameRate::Payload{}, typeid(settings::BrimletFrameRate)))),
       "INTERNAL: Unexpected request payload for brimlet.set_frame_rate"},
      {outcome(from_device_request<GetHoverHelp>(
           into_device_request<SetHoverHelp>({settings::BrimletHoverHelp::Hidden}))),
       "INTERNAL: Unexpected request id: expected brimlet.get_hover_help, got "
       "brimlet.set_hover_help"},
      // Several faults: the first check in the order is the one reported.
      {outcome(from_device_request<GetPhaseMode>(
           request("brimlet.get_phase_mode", GetMonitor::Payload{}, typeid(void)))),
       "INTERNAL: Unexpected response type requested for brimlet.get_phase_mode"},
      {outcome(from_device_request<GetPhaseMode>(
           request("brimlet.get_phase_modes", GetMonitor::Payload{}, typeid(void)))),
       "INTERNAL: Unexpected request id: expected brimlet.get_phase_mode, got "
       "brimlet.get_phase_modes"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

  auto decoded = from_device_request<RenameUserPreset>(
      into_device_request<RenameUserPreset>({"user:1", "Warm"}));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->preset_id, "user:1");
  EXPECT_EQ(decoded->name, "Warm");
}

TEST(RequestEnvelopeTest, ARefusedPayloadIsDestroyedOnceAtEveryCheck) {
  const std::type_index reply = typeid(ActivePresetChange);
  const DeviceRequest requests[] = {
      {"brimlet.apply_presets", Counted{}, reply},
      {"brimlet.apply_preset", Counted{}, typeid(PresetLibraryState)},
      {"brimlet.apply_preset", Counted{}, reply},
  };
  for (const DeviceRequest& r : requests) {
    Counted::destroyed = 0;
    DeviceRequest copy = r;
    ASSERT_FALSE(from_device_request<ApplyPreset>(std::move(copy)).ok());
    EXPECT_EQ(Counted::destroyed, 1) << r.request_id;
  }
}

// Every kind's payload passes only its own kind's check, also where two kinds share a reply.
TEST(RequestEnvelopeTest, EachKindHasItsOwnPayloadType) {
  size_t kinds = 0;
  auto check_against = [&]<class Sent>(Sent) {
    ++kinds;
    std::apply(
        [&]<class... Decoder>(Decoder...) {
          auto one = [&]<class D>(D) {
            DeviceRequest request = into_device_request<Sent>({});
            request.request_id = D::kName;
            request.response_type = typeid(typename D::Reply);
            const bool same = std::is_same_v<Sent, D>;
            auto decoded = from_device_request<D>(std::move(request));
            EXPECT_EQ(decoded.ok(), same) << Sent::kName << " as " << D::kName;
            if (!same && !decoded.ok()) {
              EXPECT_EQ(decoded.error().message(),
                        std::string("Unexpected request payload for ") + std::string(D::kName));
            }
          };
          (one(Decoder{}), ...);
        },
        BrimletRequestKinds{});
  };
  std::apply([&](auto... kind) { (check_against(kind), ...); }, BrimletRequestKinds{});
  EXPECT_EQ(kinds, 38u);
}

TEST(RequestEnvelopeTest, RepliesRoundTripAndTheEmptyReplyNeedsNoCell) {
  {
    test_support::AllocationScope scope;
    DeviceResponse response = into_device_response<OpenProductPage>(EmptyReply{});
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(response.request_id, "brimlet.open_product_page");
    EXPECT_TRUE(from_device_response<OpenProductPage>(std::move(response)).ok());
  }
  auto monitor = from_device_response<SetMonitorMode>(
      into_device_response<GetMonitor>(MonitorState{"delta", true}));
  EXPECT_EQ(outcome(monitor),
            "INTERNAL: Unexpected response request id: expected brimlet.set_monitor_mode, got "
            "brimlet.get_monitor");
  EXPECT_EQ(outcome(from_device_response<GetMonitor>(
                DeviceResponse{"brimlet.get_monitor", ClipBoundsLinkState{true}})),
            "INTERNAL: Unexpected response payload for brimlet.get_monitor");
  auto back = from_device_response<GetMonitor>(
      into_device_response<GetMonitor>(MonitorState{"delta", true}));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (MonitorState{"delta", true}));
}

}  // namespace
}  // namespace brimlet_core_device::requests
