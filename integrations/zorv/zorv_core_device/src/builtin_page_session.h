// What the built-in editors share when the host opens a window: they accept only the
// platform's embedded window API, and their page is an HTML text shown in the host's window
// under the plug-in's id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "sylk/backend.h"
#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/types.h"
#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace zorv_core_device {

inline zorv_clap_adapter::PluginStatus check_builtin_page_api(zorv_clap_adapter::GuiApi api) {
  if (api != zorv_qelt_gui::kEmbeddedGuiApi) {
    return base::err(zorv_clap_adapter::PluginError::message("unsupported GUI configuration"));
  }
  return base::ok_status<zorv_clap_adapter::PluginError>();
}

inline zorv_qelt_gui::QeltWebViewSessionConfig builtin_page_session(
    std::string html, const zorv_clap_adapter::PluginDescriptor& descriptor, uint32_t width,
    uint32_t height, const zorv_qelt_gui::ParentWindowHandle& parent,
    std::shared_ptr<sylk::Backend> backend) {
  return zorv_qelt_gui::QeltWebViewSessionConfig{
      .frontend = {zorv_qelt_gui::QeltWebFrontend::Html{std::move(html)}},
      .parent = parent,
      .plugin_id = std::string(descriptor.id),
      .width = width,
      .height = height,
      .devtools = false,
      .backend = std::move(backend)};
}

}  // namespace zorv_core_device
