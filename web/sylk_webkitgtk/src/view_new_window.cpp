// Windows the page asks for: a script's window.open, a link aimed at a new window. WebKit asks
// for the new web view ("create") before it tells the page's window features, so the view hands
// it a hidden web view that shares the view's web process and website data, and asks the host
// what to do only when WebKit asks to show that view ("ready-to-show", before its page loads).
// WebKit writes the features the page gave into the new view's window properties right after
// "create" returns, before the main loop turns again, onto an empty rectangle, so that 0 stands
// for a value the page did not give; the rectangle it writes later is its own, with defaults
// filled in. The features the host is told are the first.
#include <algorithm>
#include <exception>

#include "sylk_webkitgtk/src/popup.h"
#include "sylk_webkitgtk/src/view.h"
#include "sylk_webkitgtk/src/x_errors.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::view";

}  // namespace

GtkWidget* View::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  View& self = *static_cast<View*>(data);
  const Api& api = self.api_;
  EventScope scope(self);
  if (!scope.live() || self.widgets_gone_) return nullptr;
  auto opened = std::make_unique<OpenedWindow>();
  opened->view = &self;
  WebKitURIRequest* request = api.webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? api.webkit_uri_request_get_uri(request) : nullptr;
  opened->url = uri != nullptr ? uri : "";
  // Related: the view's web process, website data, settings and user content. WebKit hands a
  // page opened by another the opener's scripts and message handlers whatever the new view's
  // own user content is, so the new view does not pretend otherwise.
  opened->webview = api.webkit_web_view_new_with_related_view(as_webview(self.webview_));
  g_object_ref_sink(opened->webview);
  opened->properties = api.webkit_web_view_get_window_properties(as_webview(opened->webview));
  OpenedWindow* window = opened.get();
  g_signal_connect(window->properties, "notify::geometry", callback(&on_page_geometry), window);
  g_signal_connect(window->webview, "ready-to-show", callback(&on_ready_to_show), window);
  g_signal_connect(window->webview, "close", callback(&on_page_closed), window);
  window->features_source = g_idle_add_full(G_PRIORITY_HIGH, &on_features_told, window, nullptr);
  self.opened_windows_.push_back(std::move(opened));
  // WebKit takes a reference of its own; the view keeps the one it holds.
  return static_cast<GtkWidget*>(g_object_ref(window->webview));
}

void View::on_page_geometry(GObject*, GParamSpec*, gpointer data) {
  auto& opened = *static_cast<OpenedWindow*>(data);
  if (opened.features_source == 0) return;
  opened.view->api_.webkit_window_properties_get_geometry(opened.properties, &opened.asked);
}

gboolean View::on_features_told(gpointer data) {
  static_cast<OpenedWindow*>(data)->features_source = 0;
  return G_SOURCE_REMOVE;
}

void View::on_ready_to_show(WebKitWebView*, gpointer data) {
  auto* opened = static_cast<OpenedWindow*>(data);
  if (opened->window != nullptr) return;
  View& self = *opened->view;
  EventScope scope(self);
  if (!scope.live()) return;
  sylk::WindowRequestHints hints;
  const GdkRectangle& asked = opened->asked;
  if (asked.width > 0 && asked.height > 0)
    hints.size = sylk::LogicalSize{1.0 * asked.width, 1.0 * asked.height};
  // A coordinate of 0 cannot be told from one the page did not give.
  if (asked.x != 0 && asked.y != 0)
    hints.position = sylk::LogicalPosition{1.0 * asked.x, 1.0 * asked.y};
  const bool resizable = self.api_.webkit_window_properties_get_resizable(opened->properties);
  sylk::NewWindowDecision decision = sylk::NewWindowDecision::deny();
  try {
    decision = self.events_->new_window(opened->url, hints);
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a new-window decision failed: {}", e.what());
  }
  // The view may have closed meanwhile, and its windows with it, or a handler that turned the
  // main loop may have let this window's page close it.
  if (!scope.live() || self.find_window(opened) == self.opened_windows_.end()) return;
  if (!self.open_window(*opened, decision, resizable)) self.drop_window(opened);
}

bool View::open_window(OpenedWindow& opened, const sylk::NewWindowDecision& decision,
                       bool resizable) {
  using Kind = sylk::NewWindowDecision::Kind;
  const bool provided = decision.kind == Kind::ProvideWebView;
  if (!provided && decision.kind != Kind::OpenNativeWindow) return false;
  opened.window = api_.gtk_window_new(provided ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  g_object_ref(opened.window);
  api_.gtk_container_add(as_container(opened.window), opened.webview);
  g_signal_connect(opened.window, "destroy", callback(&on_opened_window_destroyed), &opened);
  if (provided) {
    if (!embed_popup(platform_, opened.window, decision.parent_window, decision.frame)) {
      ZLOG_WARN(kLogTarget, "no web view for a new window: the X11 window {} does not exist",
                decision.parent_window);
      return false;
    }
  } else {
    // From the host's window that holds the view, with what the page asked for in its place.
    // X11 counts y from the top of the screen, as the page does.
    // Where that window cannot be read, WebKit's own rectangle stands in, its defaults
    // filled in.
    std::optional<sylk::Frame> host = host_window_frame();
    if (!host) {
      GdkRectangle own{};
      api_.webkit_window_properties_get_geometry(opened.properties, &own);
      host = sylk::Frame{own.x, own.y, static_cast<uint32_t>(std::max(own.width, 1)),
                         static_cast<uint32_t>(std::max(own.height, 1))};
    }
    sylk::Frame frame = *host;
    const GdkRectangle& asked = opened.asked;
    if (asked.width > 0) frame.width = static_cast<uint32_t>(asked.width);
    if (asked.height > 0) frame.height = static_cast<uint32_t>(asked.height);
    if (asked.x != 0) frame.x = asked.x;
    if (asked.y != 0) frame.y = asked.y;
    const int width = static_cast<int>(std::max<uint32_t>(frame.width, 1));
    const int height = static_cast<int>(std::max<uint32_t>(frame.height, 1));
    api_.gtk_window_set_resizable(as_window(opened.window), gboolean(resizable));
    // A window that cannot be resized takes the size it asks for, not a default size.
    if (!resizable) api_.gtk_widget_set_size_request(opened.window, width, height);
    api_.gtk_window_set_default_size(as_window(opened.window), width, height);
    api_.gtk_window_move(as_window(opened.window), frame.x, frame.y);
  }
  without_x_errors(platform_, [&] { api_.gtk_widget_show_all(opened.window); });
  return true;
}

std::optional<sylk::Frame> View::host_window_frame() const {
  ::Window top = static_cast<::Window>(parent_);
  XWindowAttributes attributes{};
  int x = 0;
  int y = 0;
  bool read = false;
  const bool ok = without_x_errors(platform_, [&] {
    // The host's window is the parent's ancestor that is a child of the root window.
    for (;;) {
      ::Window root = 0;
      ::Window up = 0;
      ::Window* children = nullptr;
      unsigned int count = 0;
      if (api_.XQueryTree(platform_.xdisplay, top, &root, &up, &children, &count) == 0) return;
      if (children != nullptr) api_.XFree(children);
      if (up == root || up == 0) {
        ::Window child = 0;
        read = api_.XGetWindowAttributes(platform_.xdisplay, top, &attributes) != 0 &&
               api_.XTranslateCoordinates(platform_.xdisplay, top, root, 0, 0, &x, &y, &child) != 0;
        return;
      }
      top = up;
    }
  });
  if (!ok || !read) return std::nullopt;
  const int scale = scale_factor(platform_);
  return sylk::Frame{x / scale, y / scale, static_cast<uint32_t>(attributes.width / scale),
                     static_cast<uint32_t>(attributes.height / scale)};
}

void View::on_page_closed(WebKitWebView*, gpointer data) {
  auto* opened = static_cast<OpenedWindow*>(data);
  opened->view->drop_window(opened);
}

void View::on_opened_window_destroyed(GtkWidget*, gpointer data) {
  auto* opened = static_cast<OpenedWindow*>(data);
  opened->window_gone = true;
  opened->view->drop_window(opened);
}

std::vector<std::unique_ptr<View::OpenedWindow>>::iterator View::find_window(
    const OpenedWindow* opened) {
  return std::find_if(opened_windows_.begin(), opened_windows_.end(),
                      [&](const auto& kept) { return kept.get() == opened; });
}

void View::drop_window(OpenedWindow* opened) {
  auto it = find_window(opened);
  if (it == opened_windows_.end()) return;
  const HidingOrClosing closing;
  std::unique_ptr<OpenedWindow> gone = std::move(*it);
  opened_windows_.erase(it);
  if (gone->features_source != 0) g_source_remove(gone->features_source);
  g_signal_handlers_disconnect_by_data(gone->properties, gone.get());
  g_signal_handlers_disconnect_by_data(gone->webview, gone.get());
  if (gone->window != nullptr) {
    g_signal_handlers_disconnect_by_data(gone->window, gone.get());
    // A window inside a host's window may have gone with it.
    if (!gone->window_gone) {
      without_x_errors(platform_, [&] { api_.gtk_widget_destroy(gone->window); });
    }
    g_object_unref(gone->window);
  } else {
    // Not shown: destroying it makes WebKit let go of the web view too.
    api_.gtk_widget_destroy(gone->webview);
  }
  g_object_unref(gone->webview);
}

}  // namespace sylk_webkitgtk
