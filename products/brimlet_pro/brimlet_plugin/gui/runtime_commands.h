// The product's own page commands besides the device commands: "brimlet.log_gui_error" puts
// an error the page caught into the plug-in's log (cut to a bounded size: the page is outside
// input), "brimlet.notice_sequence" tells the page the current notice number so that it can
// tell new events from replayed ones. Also the hook that lets the crash reporter follow the
// consent whenever a device command answers with it. Run-loop thread (the host's GUI thread).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "gui/notice_counter.h"
#include "json/value.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"

namespace brimlet_plugin::gui {

inline constexpr std::string_view kRuntimeLogTarget = "brimlet_pro_plugin::gui::runtime";
inline constexpr std::string_view kLogGuiErrorCommand = "brimlet.log_gui_error";
inline constexpr std::string_view kNoticeSequenceCommand = "brimlet.notice_sequence";

// Characters (Unicode scalar values) of the page's error code and message that reach the log.
inline constexpr size_t kMaxGuiErrorCodeChars = 100;
inline constexpr size_t kMaxGuiErrorMessageChars = 2048;

// Reads the string arguments "code" and "message" and logs them at Error level with the
// instance; {"ok":true}. A missing or non-string argument fails (as a JSON text) and logs
// nothing.
base::Result<json::Value, json::Value> log_gui_error(
    const json::Value& args, const quorvane_plugin_diagnostics::DiagnosticsInstance& instance);

// {"sequence":N}: the counter's current value, not advanced.
json::Value notice_sequence(const NoticeCounter& counter);

// Registers both commands on both tables of `commands`.
void register_runtime_commands(quorvane_gui_bridge::GuiCommands& commands,
                               const quorvane_plugin_diagnostics::DiagnosticsInstance& instance,
                               std::shared_ptr<NoticeCounter> notice_counter);

// A boolean "crash_reporting_consent" in a device command's answer becomes the crash
// reporter's consent; null, another type or no such member changes nothing.
void apply_diagnostic_consent_from_json(quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics,
                                        const json::Value& reply);

}  // namespace brimlet_plugin::gui
