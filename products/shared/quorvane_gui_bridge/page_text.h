// Texts that come from the editor's page (error messages, stack texts, log lines), made safe
// to keep: a page opened in a browser carries the bridge's address with its token in its own
// query, and browsers repeat that address in stack frames and error messages. Whoever writes
// a page's text into a log or a report passes it through here first. Pure; any thread.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace quorvane_gui_bridge {

// `text` without any query that names the bridge or its token: wherever "?" (or "%3F")
// starts a query holding "bridge" or "token", or "token=" (or "token%3D") appears on its own
// (any case), everything up to the end of that address goes. The address ends at white
// space, a quote, a bracket, or a line and column suffix (":12:5") at its end.
std::string without_bridge_queries(std::string_view text);

// A page's text as one log line carries it: without bridge queries, cut to its first
// `max_chars` characters (never inside one), control characters escaped.
std::string page_text_for_log(std::string_view text,
                              size_t max_chars = std::numeric_limits<size_t>::max());

}  // namespace quorvane_gui_bridge
