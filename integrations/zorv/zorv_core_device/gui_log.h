// Lines the page writes into the plug-in's log ("write_to_log"). The page is outside input:
// its text and target are written without the bridge's token, with control characters (and
// Unicode line and paragraph separators) escaped and their length capped, so a page can
// neither leak the token, break a line of the log or forge one, nor flood the file with a
// single call. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zorv_core_device/gui_command_requests.h"

namespace zorv_core_device {

// The most a page's line text and target may take in the log, in bytes of the escaped text;
// longer ones are cut on a character boundary and marked (zorv_log::escape_outside_text).
inline constexpr std::size_t kMaxGuiLogTextBytes = 4096;
inline constexpr std::size_t kMaxGuiLogTargetBytes = 128;

// Writes one record: under the request's target when it is not blank, else `default_target`;
// the message, followed by " data=" and the compact JSON of "data" when present; at the
// request's level, debug when absent. The facade drops it when its level is not enabled.
void write_gui_log(const WriteGuiLogRequest& request, std::string_view default_target);

}  // namespace zorv_core_device
