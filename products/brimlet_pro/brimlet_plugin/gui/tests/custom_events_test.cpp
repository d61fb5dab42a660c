#include "gui/custom_events.h"

#include <gtest/gtest.h>

#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/settings/global_settings.h"
#include "gui/records.h"

namespace brimlet_plugin::gui {
namespace {

namespace device = brimlet_core_device;
using zorv_host_context::HostKind;
using zorv_host_context::PluginFormat;

zorv_host_context::HostContext host(HostKind kind, PluginFormat format) {
  zorv_host_context::DetectedHost detected;
  detected.name = "Host";
  detected.kind = kind;
  return zorv_host_context::HostContext(detected, format, {});
}

std::optional<std::string> encode(const BrimletCustomEventEncoder& encoder, std::any payload) {
  auto encoded =
      encode_brimlet_custom_event(encoder, std::make_shared<const std::any>(std::move(payload)));
  if (!encoded) return std::nullopt;
  return write_record(*encoded);
}

TEST(CustomEventsTest, LatencyNoticesAreNumberedOnlyForAuInLogicAndGarageBand) {
  struct Case {
    HostKind kind;
    PluginFormat format;
    bool relayed;
  };
  const Case cases[] = {
      {HostKind::AppleLogic, PluginFormat::Au, true},
      {HostKind::AppleGarageBand, PluginFormat::Au, true},
      {HostKind::AppleMainstage, PluginFormat::Au, false},
      {HostKind::AppleLogic, PluginFormat::Clap, false},
      {HostKind::AppleLogic, PluginFormat::Vst3, false},
      {HostKind::Unknown, PluginFormat::Clap, false},
  };
  for (const Case& c : cases) {
    auto counter = std::make_shared<NoticeCounter>(4);
    const BrimletCustomEventEncoder encoder{host(c.kind, c.format), counter};
    const auto encoded = encode(encoder, device::LatencyChangedMarker{});
    if (c.relayed) {
      EXPECT_EQ(encoded, R"({"sequence":5,"type":"brimlet.latency_changed.v1"})");
      EXPECT_EQ(counter->load(), 5u);
    } else {
      EXPECT_EQ(encoded, std::nullopt) << static_cast<int>(c.kind);
      EXPECT_EQ(counter->load(), 4u) << "no number is taken for an event not produced";
    }
  }
}

TEST(CustomEventsTest, DeviceRecordsAndJsonValuesBecomeTheirPageForms) {
  const BrimletCustomEventEncoder encoder{host(HostKind::Unknown, PluginFormat::Clap),
                                          std::make_shared<NoticeCounter>(0)};
  device::EditorState state;
  state.phase_mode.value = "linear_phase";
  const std::string state_text = write_record(editor_state_record(state));
  EXPECT_EQ(encode(encoder, state),
            R"({"state":)" + state_text + R"(,"type":"brimlet.project_state_restored.v1"})");
  EXPECT_EQ(encode(encoder, device::settings::BrimletDiagnosticSettings{false}),
            R"({"settings":{"crash_reporting_consent":false},)"
            R"("type":"brimlet.diagnostic_settings.v1"})");
  EXPECT_EQ(encode(encoder, device::DiagnosticSettingsState{}),
            R"({"settings":{"crash_reporting_consent":null},)"
            R"("type":"brimlet.diagnostic_settings.v1"})");
  const json::Value value =
      json::Object{{"b", json::Array{1, nullptr, "x"}}, {"a", json::Object{{"n", 2.5}}}};
  EXPECT_EQ(encode(encoder, value), write_record(value));
  EXPECT_EQ(encode(encoder, std::string("not an event")), std::nullopt);
  EXPECT_EQ(encode(encoder, 42), std::nullopt);
  EXPECT_EQ(encoder.notice_counter->load(), 0u);
}

TEST(CustomEventsTest, TheInstalledEncoderNumbersBetweenEditorEvents) {
  auto counter = std::make_shared<NoticeCounter>(0);
  zorv_core_device::CoreDeviceGuiNotificationHub hub;
  install_brimlet_custom_event_encoder(hub, host(HostKind::AppleLogic, PluginFormat::Au), counter);
  EXPECT_EQ(write_record(numbered_event(kEditorShownEvent, *counter)),
            R"({"sequence":1,"type":"brimlet.editor_shown.v1"})");
  hub.notify_custom_event(std::make_shared<const std::any>(device::LatencyChangedMarker{}));
  EXPECT_EQ(write_record(numbered_event(kEditorHiddenEvent, *counter)),
            R"({"sequence":3,"type":"brimlet.editor_hidden.v1"})");
}

}  // namespace
}  // namespace brimlet_plugin::gui
