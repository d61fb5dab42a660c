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
  uint32_t window;  // the host's
  // The editor's backdrop inside it (editor_backdrop.h), which the editor is placed in; 0: none.
  uint32_t backdrop = 0;
};

class ParentWindowHandle {
 public:
  using Native = std::variant<AppKitViewHandle, Win32WindowHandle, XcbWindowHandle>;

  // InvalidState for a null pointer, a zero handle, or an X11 id outside 1 ... 4294967295.
  static zorv_clap_adapter::PluginResult<ParentWindowHandle> try_from(
      const zorv_clap_adapter::HostWindow& window);

  const Native& native() const { return native_; }
  // The same host window with the editor placed in `backdrop`, a window of the plug-in's own
  // inside it; other kinds of handle stay as they are.
  ParentWindowHandle in_backdrop(uint32_t backdrop) const;
  // The window the web-view host places the editor in (the backdrop, when there is one).
  sylk::WindowHandle window_handle() const;

 private:
  explicit ParentWindowHandle(Native native) : native_(native) {}
  Native native_;
};

}  // namespace zorv_qelt_gui
