#include "quorvane_gui_bridge/session.h"

#include "quorvane_gui_bridge/activation.h"
#include "zorv_log/log.h"

namespace quorvane_gui_bridge {

std::optional<browser::BrowserBridge> start_session_bridge(const run_loop::RunLoopLocal& run_loop,
                                                           std::string_view plugin_id,
                                                           std::string_view product_name,
                                                           std::shared_ptr<GuiCommands> commands) {
  if (!bridge_enabled(product_name)) return std::nullopt;
  auto bridge = browser::start(run_loop, plugin_id, BrowserCommandSource(std::move(commands)));
  if (!bridge.ok()) {
    ZLOG_ERROR("quorvane_gui_bridge::session", "Failed to start GUI browser bridge: {}",
               bridge.error().message());
    return std::nullopt;
  }
  return std::move(*bridge);
}

}  // namespace quorvane_gui_bridge
