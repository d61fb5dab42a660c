// The page half of the command and channel protocol: three scripts that the web view runs at
// the start of every document (main frame only). They define `window.__QELT_INTERNALS__`
// (callback registry, bulk-data fetch), `window.Channel` and, when commands are served,
// `window.invoke`. Any thread.
#pragma once

#include <string>

namespace qelt {

// The registry script, a newline, the channel script and, when `include_invoke` is set, a
// newline and the invoke script.
std::string get_initialization_scripts(bool include_invoke);

}  // namespace qelt
