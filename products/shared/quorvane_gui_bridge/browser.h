// The browser bridge of one editor session: a developer aid that lets an ordinary browser
// outside the host run the editor page against the live plug-in, with the same commands and
// pushes the embedded web view gets. Starting it binds the server, announces it in a
// connection file and ticks it every 10 ms on the run loop; dropping it stops the ticks
// (closing the listener and any browser) and then removes the file. Run-loop thread only.
#pragma once

#include <optional>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "quorvane_gui_bridge/connection_file.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "run_loop/run_loop.h"
#include "run_loop_timer/timer.h"

namespace quorvane_gui_bridge::browser {

inline constexpr std::chrono::milliseconds kTickInterval{10};

class BrowserBridge {
 public:
  BrowserBridge(std::optional<ConnectionFileGuard> connection_file, run_loop_timer::Timer timer)
      : connection_file_(std::move(connection_file)), timer_(std::move(timer)) {}
  BrowserBridge(BrowserBridge&&) noexcept = default;
  BrowserBridge& operator=(BrowserBridge&&) = delete;
  // Members go in reverse order: the timer (and the server it owns) first, then the file.
  ~BrowserBridge() = default;

  // The file that announces this bridge; none when it could not be written.
  const std::optional<ConnectionFileGuard>& connection_file() const { return connection_file_; }

 private:
  std::optional<ConnectionFileGuard> connection_file_;
  run_loop_timer::Timer timer_;
};

// Binds the server on 127.0.0.1, logs its address (never its token), writes the connection
// file (a failure is logged and the bridge runs without one) and starts the tick on
// `run_loop`. Fails when the listener cannot be set up or no token can be made.
base::Result<BrowserBridge, std::error_code> start(const run_loop::RunLoopLocal& run_loop,
                                                   std::string_view plugin_id,
                                                   BrowserCommandSource source);

}  // namespace quorvane_gui_bridge::browser
