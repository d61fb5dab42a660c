// Whether an editor session starts a browser bridge: only when the product's settings.json
// says "enable_gui_bridge": true. Read afresh at every call; never logs. Any thread but the
// audio thread (reads a file).
#pragma once

#include <string_view>

namespace quorvane_gui_bridge {

inline constexpr std::string_view kBridgeSettingKey = "enable_gui_bridge";

// False for a missing or unreadable settings file, text that is not JSON, a top level that is
// not an object, and any value of the key but the JSON boolean true.
bool bridge_enabled(std::string_view product_name);

}  // namespace quorvane_gui_bridge
