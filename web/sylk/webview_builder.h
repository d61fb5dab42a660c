// Builds a web view inside the host's parent window from its attributes: the start page
// (URL or HTML text), scripts that run at document start, custom URL schemes and their
// handlers, the page-message handler behind `window.ipc.postMessage` and the page-load
// handler. Configuration errors are kept (the first one only) and reported by the build,
// which makes nothing then. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sylk/error.h"
#include "sylk/handlers.h"
#include "sylk/web_context.h"
#include "sylk/webview.h"
#include "sylk/window_handle.h"

namespace sylk {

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
  WebViewBuilder& with_html(std::string html);
  // Serves the scheme `name` with `handler`. A name registered already keeps its first
  // handler, and the build fails with "Duplicate custom protocol '{}' registered on the
  // WebViewBuilder".
  WebViewBuilder& add_custom_scheme(std::string name, CustomProtocolHandler handler);
  // Replaces an earlier handler. Page messages reach it only from the web view's own schemes,
  // from about:blank when the page is HTML text, and from the start address's origin.
  WebViewBuilder& set_page_message_handler(PageMessageHandler handler);

  // Builds the web view as a child of `parent`, which must be an X11 window, on the main
  // thread. Spends the builder: its attributes move into the web view.
  base::Result<WebView, Error> build_in_parent_view(const ParentWindow& parent);

 private:
  explicit WebViewBuilder(WebContext& context) : context_(&context) {}
  void record(Error error);

  WebContext* context_;
  std::optional<Error> error_;
  bool accept_first_mouse_ = false;
  std::vector<std::pair<std::string, bool>> scripts_;  // (text, main frame only)
  PageLoadHandler page_load_handler_;
  std::optional<std::string> url_;
  std::optional<std::string> html_;
  std::vector<std::pair<std::string, CustomProtocolHandler>> schemes_;
  PageMessageHandler page_message_handler_;
};

}  // namespace sylk
