// The error-report service's event and envelope payloads: one message event as JSON, and
// the envelope that carries it to the service. Pure functions; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "json/value.h"
#include "quorvane_plugin_diagnostics/dsn.h"
#include "quorvane_plugin_diagnostics/report_scope.h"

namespace quorvane_plugin_diagnostics {

struct MessageEvent {
  std::string event_id;  // 32 lowercase hexadecimal digits
  std::chrono::system_clock::time_point timestamp;
  std::string_view level;  // "error", "warning", "info" ...
  std::string_view message;
  std::string_view release;
  std::string_view environment;
  const ReportScope* scope = nullptr;  // may be null
};

// The event object: event_id, timestamp, platform "native", level, message {"formatted"},
// release, environment, tags, extra, fingerprint (when set) and the client's sdk record.
json::Value build_message_event(const MessageEvent& event);

// The envelope of one event: its header line (event id, DSN, time sent), the item header
// line (type "event" and the payload's length in bytes) and the payload, each ending in a
// line feed.
std::string event_envelope(const json::Value& event, const Dsn& dsn,
                           std::chrono::system_clock::time_point sent_at);

// A random (version 4) id as 32 lowercase hexadecimal digits.
std::string new_event_id();

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" in UTC.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// How the client names itself to the service (the event's sdk record, the auth header).
inline constexpr std::string_view kReportClientName = "quorvane.plugin-diagnostics";
inline constexpr std::string_view kReportClientVersion = "1.0.0";

}  // namespace quorvane_plugin_diagnostics
