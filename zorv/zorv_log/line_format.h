// Texts of the log lines: the facade's line layout, its UTC time, and the local time stamp
// that names archives and stamps realtime lines. Pure functions; any thread but the audio
// thread (they allocate).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "zorv_log/log.h"

namespace zorv_log {

// "[<time> <LEVEL padded to 5> <target>] <message>\n"; an empty target drops itself and its
// blank; every line break inside the message is followed by four spaces. `colour` wraps
// the level in terminal colour codes.
std::string format_log_line(std::string_view time, Level level, std::string_view target,
                            std::string_view message, bool colour = false);

// 2024-05-01T12:00:00Z
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// 20240501_143005_042 in local time (UTC when the local offset is unknown or implausible).
std::string log_timestamp(std::chrono::system_clock::time_point when);
std::string log_timestamp();

}  // namespace zorv_log
