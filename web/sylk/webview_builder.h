// Builds a web view inside the host's parent window from its attributes: the start page
// (URL or HTML text), scripts that run at document start, custom URL schemes and their
// handlers, the page-message handler behind `window.ipc.postMessage`, the handlers of page
// loads, titles, navigation, downloads, file drags and a crashed page, and how the view looks
// and behaves. Configuration errors are kept (the first one only) and reported by the build,
// which makes nothing then. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sylk/drag_drop.h"
#include "sylk/error.h"
#include "sylk/handlers.h"
#include "sylk/http.h"
#include "sylk/navigation.h"
#include "sylk/new_window.h"
#include "sylk/rect.h"
#include "sylk/web_context.h"
#include "sylk/webview.h"
#include "sylk/window_handle.h"

namespace sylk {

// What a web view is built with, and the defaults.
struct WebViewAttributes {
  bool visible = true;
  Rect bounds{LogicalPosition{0, 0}, LogicalSize{200, 200}};
  std::optional<std::string> url;  // loaded with `headers`, in preference to `html`
  HttpHeaders headers;
  std::optional<std::string> html;
  std::vector<std::pair<std::string, bool>> initialization_scripts;  // (text, main frame only)
  std::vector<std::pair<std::string, std::shared_ptr<const CustomProtocolHandler>>>
      custom_protocols;
  PageMessageHandler ipc_handler;
  PageLoadHandler page_load_handler;
  TitleHandler title_handler;
  ProcessTerminatedHandler process_terminated_handler;
  NavigationFilter navigation_filter;  // none: every navigation to the view's own origins
  // Further origins the page may navigate to and post messages from.
  std::vector<std::string> allowed_origins;
  // None: every download is refused.
  DownloadStartHandler download_start_handler;
  DownloadFinishHandler download_finish_handler;
  DropHandler drop_handler;  // none: every drag is left to the web engine
  NewWindowHandler new_window_handler;  // none: every new window is refused
  bool accept_first_mouse = false;
  std::optional<std::string> user_agent;
  std::optional<std::array<uint8_t, 4>> background_color;  // red, green, blue, alpha
  bool devtools = false;
  bool back_forward_gestures = false;
  bool non_persistent = false;
  bool autoplay = true;
  bool scripts_disabled = false;
};

class WebViewBuilder {
 public:
  // Default attributes, bound to `context`, which must outlive the build.
  static WebViewBuilder new_with_web_context(WebContext& context);

  // When on, the click that activates the host window also reaches the page.
  WebViewBuilder& with_accept_first_mouse(bool accept);
  // Appended to the scripts run at document start; an empty text is not added.
  WebViewBuilder& with_initialization_script(std::string script, bool main_frame_only);
  // Replaces an earlier handler.
  WebViewBuilder& with_page_load_handler(PageLoadHandler handler);
  // The start address; loaded in preference to start HTML.
  WebViewBuilder& with_url(std::string url);
  // Extra request headers of the start address.
  WebViewBuilder& with_headers(HttpHeaders headers);
  WebViewBuilder& with_html(std::string html);
  // Serves the scheme `name` with `handler`. A name registered already keeps its first
  // handler, and the build fails with "Duplicate custom protocol '{}' registered on the
  // WebViewBuilder".
  WebViewBuilder& add_custom_scheme(std::string name, CustomProtocolHandler handler);
  // Replaces an earlier handler. Page messages reach it only from the web view's own schemes,
  // from about:blank when the page is HTML text, from the start address's origin and from
  // the origins allowed below.
  WebViewBuilder& set_page_message_handler(PageMessageHandler handler);
  // Lets the page navigate to, and post messages from, the origin of `url` too: the address a
  // page given as HTML text leads to (a failure page's Retry).
  WebViewBuilder& with_allowed_origin(std::string url);

  // The frame in the parent window; the default is 200 x 200 points at the top-left corner.
  WebViewBuilder& with_bounds(const Rect& bounds);
  WebViewBuilder& with_visible(bool visible);
  WebViewBuilder& with_devtools(bool devtools);
  WebViewBuilder& with_user_agent(std::string user_agent);
  WebViewBuilder& with_background_color(std::array<uint8_t, 4> rgba);
  WebViewBuilder& with_back_forward_gestures(bool enabled);
  // Website data in memory only.
  WebViewBuilder& with_non_persistent(bool non_persistent);
  // When off, media waits for a user action before it plays.
  WebViewBuilder& with_autoplay(bool autoplay);
  // Turns the page's own scripts off (the initialisation scripts still run).
  WebViewBuilder& with_scripts_disabled(bool disabled);

  // Each replaces an earlier handler.
  WebViewBuilder& with_title_handler(TitleHandler handler);
  WebViewBuilder& with_process_terminated_handler(ProcessTerminatedHandler handler);
  WebViewBuilder& with_navigation_filter(NavigationFilter filter);
  WebViewBuilder& with_download_start_handler(DownloadStartHandler handler);
  WebViewBuilder& with_download_finish_handler(DownloadFinishHandler handler);
  WebViewBuilder& with_drop_handler(DropHandler handler);
  // Decides the page's requests for new windows; a link for a new window reaches it only when
  // the navigation to its address would be let into the view.
  WebViewBuilder& with_new_window_handler(NewWindowHandler handler);

  // Builds the web view as a child of `parent`, which must be an X11 window, on the main
  // thread. Spends the builder: its attributes move into the web view.
  base::Result<WebView, Error> build_in_parent_view(const ParentWindow& parent);

 private:
  explicit WebViewBuilder(WebContext& context) : context_(&context) {}
  void record(Error error);

  WebContext* context_;
  std::optional<Error> error_;
  WebViewAttributes attributes_;
};

}  // namespace sylk
