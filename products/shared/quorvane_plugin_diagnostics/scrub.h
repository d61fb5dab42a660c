// The filter every report passes before it leaves the process: GUI reports lose their stack
// traces and images, and nothing identifies the user's machine or folders (server name,
// device name, full paths). Works on the service's event payload; pure, any thread.
#pragma once

#include <string_view>

#include "json/value.h"

namespace quorvane_plugin_diagnostics {

// Always gives the (changed) event; never drops one.
json::Value scrub_report_event(json::Value event);

// The text after the last "/" or "\" (empty when the path ends with one; the whole text
// when it holds neither).
std::string_view path_file_name(std::string_view path);

}  // namespace quorvane_plugin_diagnostics
