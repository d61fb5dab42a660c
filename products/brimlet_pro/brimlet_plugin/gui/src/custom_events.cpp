/*
 * Turns the typed payloads that arrive through the notification hub into JSON events for the
 * editor page. The encoder installed on the hub carries the host context and a shared notice
 * counter. Each payload is tested against the known types in turn, and the first match decides the
 * event's name and body. An empty result means that the payload yields no event.
 */
#include "gui/custom_events.h"

#include <utility>

#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/settings/global_settings.h"
#include "brimlet_core_device/settings_requests.h"
#include "gui/records.h"

namespace brimlet_plugin::gui {

namespace device = brimlet_core_device;
using zorv_host_context::HostKind;
using zorv_host_context::PluginFormat;

namespace {

// The hosts whose AU wrapper shows the plug-in's latency only after the page told the user.
bool relays_latency_notices(const zorv_host_context::HostContext& host_context) {
  // Both tests must hold: an AU in another host, or another format in Logic, gives false.
  if (host_context.format() != PluginFormat::Au) return false;
  const HostKind kind = host_context.host().kind;
  return kind == HostKind::AppleLogic || kind == HostKind::AppleGarageBand;
}

json::Value typed_event(std::string_view name, std::string_view member, json::Value record) {
  return json::Object{{std::string(member), std::move(record)}, {"type", std::string(name)}};
}

}  // namespace

// Events built with the same counter draw their numbers from one sequence.
json::Value numbered_event(std::string_view name, NoticeCounter& counter) {
  return json::Object{{"sequence", take_notice_number(counter)}, {"type", std::string(name)}};
}

std::optional<json::Value> encode_brimlet_custom_event(
    const BrimletCustomEventEncoder& encoder, const std::shared_ptr<const std::any>& payload) {
  if (payload == nullptr) return std::nullopt;
  const std::any& value = *payload;
  // The pointer form of any_cast returns null on a mismatch instead of throwing, and it matches
  // the exact stored type only.
  if (std::any_cast<device::LatencyChangedMarker>(&value) != nullptr) {
    // Tested before numbered_event, so a suppressed notice takes no number from the counter.
    if (!relays_latency_notices(encoder.host_context)) return std::nullopt;
    return numbered_event(kLatencyChangedEvent, *encoder.notice_counter);
  }
  if (const auto* state = std::any_cast<device::EditorState>(&value)) {
    return typed_event(kProjectStateRestoredEvent, "state", editor_state_record(*state));
  }
  // The device sends its stored settings; the request answers' form reads the same.
  if (const auto* stored = std::any_cast<device::settings::BrimletDiagnosticSettings>(&value)) {
    return typed_event(kDiagnosticSettingsEvent, "settings",
                       diagnostic_settings_record({stored->crash_reporting_consent}));
  }
  if (const auto* settings = std::any_cast<device::DiagnosticSettingsState>(&value)) {
    return typed_event(kDiagnosticSettingsEvent, "settings", diagnostic_settings_record(*settings));
  }
  // A payload that is already JSON passes unchanged. The editor's shown and hidden events take
  // this way, as emit_editor_event has numbered them already.
  if (const auto* json_value = std::any_cast<json::Value>(&value)) return *json_value;
  return std::nullopt;
}

void install_brimlet_custom_event_encoder(zorv_core_device::CoreDeviceGuiNotificationHub& hub,
                                          const zorv_host_context::HostContext& host_context,
                                          std::shared_ptr<NoticeCounter> notice_counter) {
  hub.set_custom_event_encoder(
      [encoder = BrimletCustomEventEncoder{host_context, std::move(notice_counter)}](
          const std::shared_ptr<const std::any>& payload) {
        return encode_brimlet_custom_event(encoder, payload);
      });
}

}  // namespace brimlet_plugin::gui
