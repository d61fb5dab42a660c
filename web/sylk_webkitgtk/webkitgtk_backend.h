// The web-view host's backend on Linux: each web view is a WebKitGTK 4.1 view in a GTK popup
// window that is reparented into the host's X11 window. It runs in the editor host, a process
// of its own (sylk_editor_host), never in a plug-in host's. GTK and WebKitGTK are opened at run
// time when the first view is made (or the platform is asked for), so a process without them
// only gets no web view. GTK is then iterated through the thread's default GLib main context,
// which the process's main loop turns. Main thread only.
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sylk/backend.h"

namespace sylk_webkitgtk {

// The shared libraries the backend opens.
struct LibraryNames {
  std::string gtk = "libgtk-3.so.0";  // with GDK and Xlib among its dependencies
  std::string webkit = "libwebkit2gtk-4.1.so.0";  // with JavaScriptCore and libsoup
  friend bool operator==(const LibraryNames&, const LibraryNames&) = default;
  friend auto operator<=>(const LibraryNames&, const LibraryNames&) = default;
};

// Opens GTK and WebKitGTK and starts GTK on the X11 display, once per process: only GDK's X11
// backend is allowed and GTK leaves the process's locale alone. The reason when there can be
// no web view is logged the first time only.
base::Status<std::string> start_platform(const LibraryNames& names = {});

// A backend over the libraries named (tests name one that does not exist). Making views fails
// with an IO error that says why, when the platform cannot start.
std::shared_ptr<sylk::Backend> make_backend(LibraryNames names = {});

// What the window of view `id` shows as its cursor, read back from GDK, for checks from
// outside: "hidden"; the CSS name given to Backend::set_cursor while that cursor is still the
// window's; "inherited" when the window has no cursor of its own; "engine" when WebKit set one
// itself. None when `backend` is no backend of this kind or has no such view.
std::optional<std::string> view_cursor(sylk::Backend& backend, sylk::ViewId id);

// The display's scale (device pixels per logical point); none before the platform started.
std::optional<double> display_scale(sylk::Backend& backend);

// Which of `names` the desktop's cursor theme has (none of them before the platform started).
std::vector<std::string> available_cursors(sylk::Backend& backend,
                                           std::span<const std::string_view> names);

// Tells `observer` where the pointer is on the screen, in device pixels, when a mouse button
// is pressed over a view and while it moves with a button held, until it is released.
void set_pointer_observer(sylk::Backend& backend,
                          std::function<void(sylk::PhysicalPosition)> observer);

}  // namespace sylk_webkitgtk
