#include "zorv_qelt_gui/gui_config.h"

#include <fmt/format.h>

namespace zorv_qelt_gui {

using zorv_clap_adapter::GuiApi;

std::string_view gui_api_debug(GuiApi api) {
  switch (api) {
    case GuiApi::Cocoa: return "Cocoa";
    case GuiApi::Win32: return "Win32";
    case GuiApi::X11: return "X11";
  }
  return "X11";
}

std::string gui_config_debug(const GuiConfig& config) {
  return fmt::format("GuiConfig {{ api: {}, is_floating: {} }}", gui_api_debug(config.api),
                     config.is_floating);
}

std::string status_debug(const zorv_clap_adapter::PluginStatus& status) {
  if (status.ok()) return "Ok(())";
  return "Err(" + status.error().debug_text() + ")";
}

}  // namespace zorv_qelt_gui
