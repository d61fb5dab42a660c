// One open editor: its web-view session, the browser bridge when the product's settings
// enable it, and the command set both answer from. It is the runtime through which the GUI
// shell shows, hides, sizes and scales the editor; dropping it closes the editor. Made, driven
// and dropped on the run-loop thread (the host's main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "qelt/page_load_monitor.h"
#include "quorvane_gui_bridge/browser.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "run_loop/run_loop.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace quorvane_gui_bridge {

class GuiSession final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  // Builds the web view over `commands`' page handler, then starts the bridge for the
  // configuration's plug-in id when `product_name`'s settings ask for it (a bridge that cannot
  // start is logged and left out). Fails with the web-view session's error, starting nothing.
  static zorv_clap_adapter::PluginResult<std::unique_ptr<GuiSession>> start(
      const run_loop::RunLoopLocal& run_loop, const zorv_qelt_gui::QeltWebViewSessionConfig& config,
      std::string_view product_name, std::shared_ptr<GuiCommands> commands);

  // The bridge goes first (its listener, its browser and its connection file), then the web
  // view, then the command set.
  ~GuiSession() override;

  // The web-view session's answers, unchanged.
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override;
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal& run_loop) override;
  zorv_clap_adapter::PluginStatus hide() override;

  qelt::PageLoadMonitor page_load_monitor() const { return web_view_->page_load_monitor(); }
  zorv_qelt_gui::QeltWebViewSession& web_view_session() { return *web_view_; }
  // The bridge, while one runs.
  const std::optional<browser::BrowserBridge>& bridge() const { return bridge_; }

 private:
  GuiSession(std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> web_view,
             std::optional<browser::BrowserBridge> bridge, std::shared_ptr<GuiCommands> commands)
      : web_view_(std::move(web_view)), bridge_(std::move(bridge)), commands_(std::move(commands)) {}

  std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> web_view_;
  std::optional<browser::BrowserBridge> bridge_;
  std::shared_ptr<GuiCommands> commands_;
};

}  // namespace quorvane_gui_bridge
