// The host's parent window as the plug-in receives it: a native handle of one kind, or the
// reason the host's window could not give one. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace sylk {

enum class WindowKind : uint8_t { X11, Cocoa, Win32 };

struct WindowHandle {
  WindowKind kind = WindowKind::X11;
  uint64_t id = 0;  // an X11 window id, or the view or window pointer of the other kinds
  // X11, when `id` is a window of the plug-in's own inside the host's window: the host's
  // window, which keys the page leaves and the focus handed back go to. 0: `id` is the host's.
  uint64_t host_window = 0;
};

// The outcome of asking the parent for its handle; the error is the handle source's text.
using ParentWindow = base::Result<WindowHandle, std::string>;

}  // namespace sylk
