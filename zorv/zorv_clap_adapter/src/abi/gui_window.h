// Decoding the host's window-system names and parent-window records. Pure; any thread.
#pragma once

#include <optional>

#include "clap_abi/ext/gui.h"
#include "zorv_clap_adapter/interface/types.h"

namespace zorv_clap_adapter::abi {

// Exactly "cocoa", "win32" or "x11"; anything else (null too) is unsupported.
std::optional<GuiApi> parse_gui_api(const char* name);
// The static NUL-terminated name of an API.
const char* gui_api_name(GuiApi api);
// None for an unknown API or a null (zero) handle.
std::optional<HostWindow> decode_host_window(const clap_window_t& window);

}  // namespace zorv_clap_adapter::abi
