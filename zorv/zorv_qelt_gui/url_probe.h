// Whether a development server answers before its URL is loaded, so that a page that cannot
// load is replaced by a failure page that says why. Only addresses on this machine or given
// as IP literals are probed; remote names are loaded as they are. Blocks its caller for at
// most the budget: run it off the GUI thread. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_qelt_gui {

struct UrlProbeFailure {
  std::string target;  // "host:port" as tried, e.g. "localhost:5173" or "[::1]:8080"
  std::string error;   // every attempt's error, joined with "; "
};

// None when the URL needs no probe or a TCP connection to it succeeded within `budget`.
std::optional<UrlProbeFailure> probe_url(std::string_view url,
                                         std::chrono::milliseconds budget =
                                             std::chrono::milliseconds(500));

}  // namespace zorv_qelt_gui
