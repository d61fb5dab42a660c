// The secret a browser must present to reach a bridge: a random version-4 UUID in its
// 36-character hyphenated lower-case form, from the kernel's random source.
#pragma once

#include <string>
#include <system_error>

#include "base/result.h"

namespace quorvane_gui_bridge {

// Fails when the kernel has no randomness to give: a guessable token would be worse than no
// bridge.
base::Result<std::string, std::error_code> new_bridge_token();

}  // namespace quorvane_gui_bridge
