// Links between the realtime ring and the file logger inside this module.
#pragma once

#include <optional>
#include <string_view>

#include "zorv_log/log.h"

namespace zorv_log::file_logger {

// None when no process logger is installed; else the installed filter's decision (before
// the filter is built: the level is at most Info).
std::optional<bool> log_filter_enabled(Level level, std::string_view target);

}  // namespace zorv_log::file_logger
