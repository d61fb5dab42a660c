// The product's GUI events: the editor's own ("brimlet.editor_shown.v1",
// "brimlet.editor_hidden.v1") and the ones the encoder makes from the device's custom events
// (latency changed, project state restored, diagnostic settings). Each reaches the page as the
// payload of a custom device event through the instance's GUI notification hub. The encoder
// runs on whichever thread the device reports from; everything here may be used from any
// thread.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string_view>

#include "gui/notice_counter.h"
#include "json/value.h"
#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_host_context/context.h"

namespace brimlet_plugin::gui {

inline constexpr std::string_view kEditorShownEvent = "brimlet.editor_shown.v1";
inline constexpr std::string_view kEditorHiddenEvent = "brimlet.editor_hidden.v1";
inline constexpr std::string_view kLatencyChangedEvent = "brimlet.latency_changed.v1";
inline constexpr std::string_view kProjectStateRestoredEvent =
    "brimlet.project_state_restored.v1";
inline constexpr std::string_view kDiagnosticSettingsEvent = "brimlet.diagnostic_settings.v1";

// {"sequence":n,"type":name} with the next number of `counter`.
json::Value numbered_event(std::string_view name, NoticeCounter& counter);

struct BrimletCustomEventEncoder {
  zorv_host_context::HostContext host_context;
  std::shared_ptr<NoticeCounter> notice_counter;
};

// The page's form of one custom event, or none:
// - the device's latency-changed marker: a numbered "brimlet.latency_changed.v1", only for the
//   AU format in Logic or GarageBand (nowhere else does the host need the page's notice; no
//   number is taken otherwise);
// - the restored editor state and the diagnostic settings: their records under "state" and
//   "settings";
// - a JSON value: a copy of it;
// - anything else: none.
std::optional<json::Value> encode_brimlet_custom_event(
    const BrimletCustomEventEncoder& encoder, const std::shared_ptr<const std::any>& payload);

// Makes the hub use the product's encoder (replacing any other); called once when the
// instance is created, before any editor exists.
void install_brimlet_custom_event_encoder(zorv_core_device::CoreDeviceGuiNotificationHub& hub,
                                          const zorv_host_context::HostContext& host_context,
                                          std::shared_ptr<NoticeCounter> notice_counter);

}  // namespace brimlet_plugin::gui
