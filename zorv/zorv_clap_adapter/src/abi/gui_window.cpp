#include "zorv_clap_adapter/src/abi/gui_window.h"

#include <string_view>

namespace zorv_clap_adapter::abi {

std::optional<GuiApi> parse_gui_api(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string_view text(name);
  if (text == CLAP_WINDOW_API_COCOA) return GuiApi::Cocoa;
  if (text == CLAP_WINDOW_API_WIN32) return GuiApi::Win32;
  if (text == CLAP_WINDOW_API_X11) return GuiApi::X11;
  return std::nullopt;
}

const char* gui_api_name(GuiApi api) {
  switch (api) {
    case GuiApi::Cocoa: return CLAP_WINDOW_API_COCOA;
    case GuiApi::Win32: return CLAP_WINDOW_API_WIN32;
    case GuiApi::X11: return CLAP_WINDOW_API_X11;
  }
  return CLAP_WINDOW_API_COCOA;
}

std::optional<HostWindow> decode_host_window(const clap_window_t& window) {
  std::optional<GuiApi> api = parse_gui_api(window.api);
  if (!api) return std::nullopt;
  switch (*api) {
    case GuiApi::Cocoa:
      if (window.cocoa != nullptr) return HostWindow{CocoaWindow{window.cocoa}};
      break;
    case GuiApi::Win32:
      if (window.win32 != nullptr) return HostWindow{Win32Window{window.win32}};
      break;
    case GuiApi::X11:
      if (window.x11 != 0) return HostWindow{X11Window{static_cast<uint64_t>(window.x11)}};
      break;
  }
  return std::nullopt;
}

}  // namespace zorv_clap_adapter::abi
