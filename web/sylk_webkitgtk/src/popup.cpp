#include "sylk_webkitgtk/src/popup.h"

#include <algorithm>

namespace sylk_webkitgtk {
namespace {

// The engine knows the width and height of a window only from 1 x 1 up.
int at_least_one(uint32_t size) {
  return static_cast<int>(std::clamp<uint32_t>(size, 1, INT32_MAX));
}

}  // namespace

void place_popup(const Platform& platform, GtkWidget* popup, const sylk::Frame& frame) {
  GtkWindow* window = as_window(popup);
  // GTK's units are logical; GDK scales them to the X11 window's pixels.
  without_x_errors(platform, [&] {
    platform.api->gtk_window_move(window, frame.x, frame.y);
    platform.api->gtk_window_resize(window, at_least_one(frame.width), at_least_one(frame.height));
  });
}

bool embed_popup(const Platform& platform, GtkWidget* popup, uint64_t parent,
                 const sylk::Frame& frame) {
  place_popup(platform, popup, frame);
  platform.api->gtk_widget_realize(popup);
  const int scale = scale_factor(platform);
  return without_x_errors(platform, [&] {
    platform.api->XReparentWindow(platform.xdisplay, x11_window(platform, popup),
                                  static_cast<::Window>(parent), frame.x * scale, frame.y * scale);
  });
}

::Window x11_window(const Platform& platform, GtkWidget* window) {
  GdkWindow* gdk = platform.api->gtk_widget_get_window(window);
  return gdk != nullptr ? platform.api->gdk_x11_window_get_xid(gdk) : 0;
}

void add_style(const Api& api, GtkWidget* widget, const std::string& css) {
  GtkCssProvider* provider = api.gtk_css_provider_new();
  if (api.gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
    api.gtk_style_context_add_provider(api.gtk_widget_get_style_context(widget),
                                       reinterpret_cast<GtkStyleProvider*>(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

}  // namespace sylk_webkitgtk
