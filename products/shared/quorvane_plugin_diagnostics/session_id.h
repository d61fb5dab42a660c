// The diagnostic session id: "{prefix}-{milliseconds since the Unix epoch in lowercase hex}".
// The process-wide diagnostics makes it once and keeps it. Any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvane_plugin_diagnostics {

// The id for a clock reading; a reading before 1970 logs an error and counts as 0.
std::string diagnostic_session_id_at(std::string_view prefix,
                                     std::chrono::system_clock::time_point now);

// The id for the system clock's current reading.
std::string new_diagnostic_session_id(std::string_view prefix);

}  // namespace quorvane_plugin_diagnostics
