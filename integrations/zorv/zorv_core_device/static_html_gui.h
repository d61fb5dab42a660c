// A ready-made editor for a device that brings none of its own: a web view that shows one
// fixed HTML text and offers the page no commands. The GUI extension object is the GUI
// shell's controller over this factory; the runtime is the web-view session.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "sylk/backend.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_core_device {

struct StaticHtmlGuiConfig {
  std::string_view html;  // lives as long as the program
  uint32_t width = 0;
  uint32_t height = 0;
  zorv_qelt_gui::GuiSizeLimits limits;
  // Only the id is used (it names the web view's data folder).
  zorv_clap_adapter::PluginDescriptor descriptor;
};

class StaticHtmlGuiFactory final : public zorv_qelt_gui::QeltGuiFactory {
 public:
  // `backend`: the web-view platform; none for the system's.
  StaticHtmlGuiFactory(std::string_view html, zorv_clap_adapter::PluginDescriptor descriptor,
                       std::shared_ptr<sylk::Backend> backend = nullptr)
      : html_(html), descriptor_(descriptor), backend_(std::move(backend)) {}

  // "unsupported GUI configuration" for any API but the platform's embedded one; otherwise
  // the web-view session's answer.
  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
  create_gui_runtime(const run_loop::RunLoopLocal& run_loop, zorv_clap_adapter::GuiApi api,
                     bool is_floating, uint32_t width, uint32_t height,
                     const zorv_qelt_gui::ParentWindowHandle& parent) override;

 private:
  std::string_view html_;
  zorv_clap_adapter::PluginDescriptor descriptor_;
  std::shared_ptr<sylk::Backend> backend_;
};

// The GUI extension object for `host`'s instance: its host context goes to the controller,
// its GUI channel to the resize handle. Fails (InvalidParameter) when a minimum size of the
// limits lies above its maximum.
zorv_clap_adapter::PluginResult<std::shared_ptr<zorv_clap_adapter::PluginGuiExtension>>
create_static_html_gui(StaticHtmlGuiConfig config, zorv_clap_adapter::PluginHost host);

}  // namespace zorv_core_device
