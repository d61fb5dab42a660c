// Window-system vocabulary of the GUI interfaces: which API, the host's parent window and
// the resize hints. Plain values, any thread.
#pragma once

#include <cstdint>
#include <variant>

namespace zorv_clap_adapter {

enum class GuiApi : uint8_t { Cocoa = 0, Win32 = 1, X11 = 2 };

struct CocoaWindow {
  void* ns_view;  // never null
};
struct Win32Window {
  void* hwnd;  // never null
};
struct X11Window {
  uint64_t window_id;  // never zero
};
// The parent window a host hands over.
using HostWindow = std::variant<CocoaWindow, Win32Window, X11Window>;

struct GuiSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const GuiSize&, const GuiSize&) = default;
};

struct GuiResizeHints {
  uint32_t aspect_ratio_width = 0;
  uint32_t aspect_ratio_height = 0;
  bool can_resize_horizontally = false;
  bool can_resize_vertically = false;
  bool preserve_aspect_ratio = false;
};

}  // namespace zorv_clap_adapter
