// The host window an editor is built in, in the form runtime factories receive it: made from
// the adapter's HostWindow, refusing handles that cannot name a window. Plain value; any
// thread.
#pragma once

#include <cstdint>
#include <variant>

#include "sylk/window_handle.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

struct AppKitViewHandle {
  void* ns_view;
};
struct Win32WindowHandle {
  void* hwnd;  // no instance handle is kept
};
// X11 window ids are 32-bit (XIDs, as XCB holds them).
struct XcbWindowHandle {
  uint32_t window;
};

class ParentWindowHandle {
 public:
  using Native = std::variant<AppKitViewHandle, Win32WindowHandle, XcbWindowHandle>;

  // InvalidState for a null pointer, a zero handle, or an X11 id outside 1 ... 4294967295.
  static zorv_clap_adapter::PluginResult<ParentWindowHandle> try_from(
      const zorv_clap_adapter::HostWindow& window);

  const Native& native() const { return native_; }
  // The same window for the web-view host.
  sylk::WindowHandle window_handle() const;

 private:
  explicit ParentWindowHandle(Native native) : native_(native) {}
  Native native_;
};

}  // namespace zorv_qelt_gui
