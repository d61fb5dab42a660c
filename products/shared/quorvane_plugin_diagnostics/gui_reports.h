// Reports of GUI failures and page issues: each writes its log line, then, when reports may
// be sent and its per-process limit allows, one error-level message event with tags, extras
// and a fingerprint that groups repeats into one issue. Also the event helpers the
// main-thread reports share. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_plugin_diagnostics/report_scope.h"
#include "zorv_clap_adapter/interface/error.h"

namespace quorvane_plugin_diagnostics {

class ReportClient;

enum class GuiFailureKind : uint8_t {
  creation_failed = 0,             // "gui.creation_failed"
  unsupported_host_threading = 1,  // "gui.unsupported_host_threading"
};

std::string_view gui_failure_code(GuiFailureKind kind);

namespace gui_reports {

// The six host tags of the instance's host context and the extras "instance_id" and
// "diagnostic_session_id".
void apply_instance(ReportScope& scope, const DiagnosticsInstance& instance);

}  // namespace gui_reports

// `file` when it is "index.html" or one of the lines of `known_assets` (a carriage return
// before a line's end ignored); none otherwise.
std::optional<std::string> match_known_asset(std::string_view known_assets, std::string_view file);

// Sends `text` as a message event at level error with `scope`; nothing without a client.
void capture_error_message(ReportClient* client, std::string_view text, const ReportScope& scope);

// A plug-in error as a report reason: its variant name, or for free text
// Message("...") with quotes, backslashes and control characters escaped.
std::string plugin_error_reason(const zorv_clap_adapter::PluginError& error);

// The page's error kind when it is one of the accepted names (letter case counts), else
// "unknown".
std::string_view normalized_error_kind(const std::optional<std::string>& kind);

}  // namespace quorvane_plugin_diagnostics
