#include "zorv_core_device/static_html_gui.h"

#include <string>
#include <utility>

#include "qelt/command_handler.h"
#include "zorv_core_device/src/builtin_page_session.h"
#include "zorv_qelt_gui/controller.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace zorv_core_device {

namespace {

// The session is the whole runtime.
class StaticHtmlGuiRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  explicit StaticHtmlGuiRuntime(std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> session)
      : session_(std::move(session)) {}

  zorv_clap_adapter::PluginStatus set_scale(double scale) override {
    return session_->set_scale(scale);
  }
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override {
    return session_->set_size(width, height);
  }
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal&) override {
    return session_->show();
  }
  zorv_clap_adapter::PluginStatus hide() override { return session_->hide(); }

 private:
  std::unique_ptr<zorv_qelt_gui::QeltWebViewSession> session_;
};

}  // namespace

zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
StaticHtmlGuiFactory::create_gui_runtime(const run_loop::RunLoopLocal&,
                                         zorv_clap_adapter::GuiApi api, bool, uint32_t width,
                                         uint32_t height,
                                         const zorv_qelt_gui::ParentWindowHandle& parent) {
  BASE_TRY(check_builtin_page_api(api));
  // No commands: every call from the page fails as an unknown command.
  auto session = zorv_qelt_gui::QeltWebViewSession::create(
      builtin_page_session(std::string(html_), descriptor_, width, height, parent, backend_),
      qelt::QeltCommandHandler::create());
  if (!session.ok()) return base::err(std::move(session).error());
  return std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>(
      std::make_unique<StaticHtmlGuiRuntime>(std::move(session).value()));
}

zorv_clap_adapter::PluginResult<std::shared_ptr<zorv_clap_adapter::PluginGuiExtension>>
create_static_html_gui(StaticHtmlGuiConfig config, zorv_clap_adapter::PluginHost host) {
  auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(config.width, config.height,
                                                           config.limits, std::move(host.gui));
  if (!resize.ok()) return base::err(std::move(resize).error());
  return std::shared_ptr<zorv_clap_adapter::PluginGuiExtension>(
      zorv_qelt_gui::QeltGuiController::make(
          std::make_unique<StaticHtmlGuiFactory>(config.html, config.descriptor),
          std::move(resize).value(), std::move(host.host_context)));
}

}  // namespace zorv_core_device
