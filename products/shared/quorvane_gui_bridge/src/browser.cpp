#include "quorvane_gui_bridge/browser.h"

#include <unistd.h>

#include "quorvane_gui_bridge/browser_server.h"
#include "zorv_log/log.h"

namespace quorvane_gui_bridge::browser {
namespace {

constexpr std::string_view kTarget = "quorvane_gui_bridge::browser";

std::optional<ConnectionFileGuard> announce(const BrowserBridgeState& server,
                                            std::string_view plugin_id) {
  auto folder = connection_folder();
  auto written =
      folder.ok()
          ? write_connection_file(
                *folder, ConnectionInfo{static_cast<uint32_t>(::getpid()), std::string(plugin_id),
                                        server.port(), server.url()})
          : base::Result<std::filesystem::path, std::string>(base::err(std::move(folder).error()));
  if (!written.ok()) {
    ZLOG_WARN(kTarget, "Failed to write GUI browser connection file: {}", written.error());
    return std::nullopt;
  }
  ZLOG_INFO(kTarget, "GUI browser bridge [{}]: connection file {}", plugin_id, written->string());
  return ConnectionFileGuard(std::move(*written));
}

}  // namespace

base::Result<BrowserBridge, std::error_code> start(const run_loop::RunLoopLocal& run_loop,
                                                   std::string_view plugin_id,
                                                   BrowserCommandSource source) {
  auto bound = BrowserBridgeState::bind(std::move(source));
  if (!bound.ok()) return base::err(bound.error());
  std::unique_ptr<BrowserBridgeState> server = std::move(*bound);
  ZLOG_INFO(kTarget, "GUI browser bridge [{}]: {}", plugin_id, server->address_url());
  std::optional<ConnectionFileGuard> file = announce(*server, plugin_id);
  run_loop_timer::Timer timer(
      kTickInterval, [server = std::move(server)](run_loop::RunLoopLocal&) { server->poll(); });
  timer.start(run_loop);
  return BrowserBridge(std::move(file), std::move(timer));
}

}  // namespace quorvane_gui_bridge::browser
