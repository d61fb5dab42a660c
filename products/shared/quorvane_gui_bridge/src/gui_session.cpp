#include "quorvane_gui_bridge/gui_session.h"

#include "quorvane_gui_bridge/session.h"

namespace quorvane_gui_bridge {

using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;

PluginResult<std::unique_ptr<GuiSession>> GuiSession::start(
    const run_loop::RunLoopLocal& run_loop, const zorv_qelt_gui::QeltWebViewSessionConfig& config,
    std::string_view product_name, std::shared_ptr<GuiCommands> commands) {
  auto web_view = zorv_qelt_gui::QeltWebViewSession::create(config, commands->qelt());
  if (!web_view.ok()) return base::err(std::move(web_view).error());
  // The bridge serves the page the web view shows, so it starts once the web view exists.
  std::optional<browser::BrowserBridge> bridge =
      start_session_bridge(run_loop, config.plugin_id, product_name, commands);
  return std::unique_ptr<GuiSession>(
      new GuiSession(std::move(web_view).value(), std::move(bridge), std::move(commands)));
}

GuiSession::~GuiSession() {
  // No browser may still drive the editor while its web view goes.
  bridge_.reset();
  web_view_.reset();
  commands_.reset();
}

PluginStatus GuiSession::set_scale(double scale) { return web_view_->set_scale(scale); }

PluginStatus GuiSession::set_size(uint32_t width, uint32_t height) {
  return web_view_->set_size(width, height);
}

PluginStatus GuiSession::show(const run_loop::RunLoopLocal& /*run_loop*/) {
  return web_view_->show();
}

PluginStatus GuiSession::hide() { return web_view_->hide(); }

}  // namespace quorvane_gui_bridge
