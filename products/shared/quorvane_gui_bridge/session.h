// The bridge part of an editor's GUI session: when the product's settings enable it, the
// session starts a browser bridge over its command set after its web view exists, and drops
// the bridge first when it closes (before its web view). Run-loop thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "quorvane_gui_bridge/browser.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "run_loop/run_loop.h"

namespace quorvane_gui_bridge {

// Asks `bridge_enabled` afresh; when it is on, starts a bridge for `plugin_id` over a new
// reference to `commands`. A bridge that cannot start is logged at Error ("Failed to start
// GUI browser bridge: {}") and the session runs without one.
std::optional<browser::BrowserBridge> start_session_bridge(const run_loop::RunLoopLocal& run_loop,
                                                           std::string_view plugin_id,
                                                           std::string_view product_name,
                                                           std::shared_ptr<GuiCommands> commands);

}  // namespace quorvane_gui_bridge
