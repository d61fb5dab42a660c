// GTK started on the X11 display, as every view of the process uses it. Main thread.
#pragma once

#include <string>

#include "base/result.h"
#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

struct Platform {
  const Api* api = nullptr;
  GdkDisplay* display = nullptr;
  ::Display* xdisplay = nullptr;  // GDK's own connection
};

// The started platform for these libraries, or why there is none (see start_platform).
base::Result<const Platform*, std::string> open_platform(const LibraryNames& names);

// Device pixels per logical GTK unit on the display (GDK_SCALE).
int scale_factor(const Platform& platform);

// Runs `call` with X errors trapped (a host window may be gone); true when none occurred.
template <class Call>
bool without_x_errors(const Platform& platform, Call&& call) {
  platform.api->gdk_x11_display_error_trap_push(platform.display);
  call();
  return platform.api->gdk_x11_display_error_trap_pop(platform.display) == 0;
}

}  // namespace sylk_webkitgtk
