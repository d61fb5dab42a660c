// What the host asked for when it created the editor, and the debug forms the GUI shell's
// log lines use for it and for the results of runtime operations. Plain values; any thread.
#pragma once

#include <string>
#include <string_view>

#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

struct GuiConfig {
  zorv_clap_adapter::GuiApi api = zorv_clap_adapter::GuiApi::X11;
  bool is_floating = false;
  friend bool operator==(const GuiConfig&, const GuiConfig&) = default;
};

// "Cocoa", "Win32", "X11".
std::string_view gui_api_debug(zorv_clap_adapter::GuiApi api);
// "GuiConfig { api: X11, is_floating: false }".
std::string gui_config_debug(const GuiConfig& config);
// "Ok(())" or "Err(<the error's debug form>)".
std::string status_debug(const zorv_clap_adapter::PluginStatus& status);

}  // namespace zorv_qelt_gui
