// The GTK popup window that holds a web view inside a foreign X11 window (the host's, or one a
// new-window handler names), styles of our own over the toolkit theme's, and the casts between
// GTK's and WebKit's widget types and to the callbacks GObject signals take. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "sylk/frame.h"
#include "sylk_webkitgtk/src/platform.h"

namespace sylk_webkitgtk {

template <class Callback>
GCallback callback(Callback* function) {
  return reinterpret_cast<GCallback>(function);
}

inline GtkWindow* as_window(GtkWidget* widget) { return reinterpret_cast<GtkWindow*>(widget); }
inline GtkContainer* as_container(GtkWidget* widget) {
  return reinterpret_cast<GtkContainer*>(widget);
}
inline WebKitWebView* as_webview(GtkWidget* widget) {
  return reinterpret_cast<WebKitWebView*>(widget);
}

// Moves and sizes the popup to `frame` of its parent, in GTK's logical units.
void place_popup(const Platform& platform, GtkWidget* popup, const sylk::Frame& frame);
// Places the popup at `frame` and makes it a child of the X11 window `parent` before it is
// first mapped, so that it never shows on the desktop; false when `parent` does not exist.
bool embed_popup(const Platform& platform, GtkWidget* popup, uint64_t parent,
                 const sylk::Frame& frame);
// The X11 window of a realized GTK window (0 before it is realized).
::Window x11_window(const Platform& platform, GtkWidget* window);
// Styles `widget` by `css` (rules for its own CSS node), above the toolkit theme.
void add_style(const Api& api, GtkWidget* widget, const std::string& css);

}  // namespace sylk_webkitgtk
