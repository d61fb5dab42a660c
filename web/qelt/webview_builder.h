// Builds the editor's web view inside the host's parent window with what the framework brings
// to every page: the bulk channel-data scheme, the page bridge scripts, the hand-off of page
// messages to a command handler, page-load monitoring and keyboard routing, and optionally a
// scheme that serves the page's files from a ZIP archive held in memory. Run-loop thread (the
// host's main thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "qelt/command_handler.h"
#include "qelt/keyboard_routing.h"
#include "qelt/webview.h"
#include "qelt/webview_error.h"
#include "sylk/web_context.h"
#include "sylk/webview_builder.h"
#include "sylk/window_handle.h"

namespace qelt {

// A single-owner value: every with-operation and the build spend the builder (call them on an
// rvalue) and hand back the configured one.
class QeltWebViewBuilder {
 public:
  // Accepts the first click into an inactive host window and serves "qelt-channel"; no
  // command handler, and the default routing (every key stays with the page). `context`
  // must outlive the build.
  static QeltWebViewBuilder create(sylk::WebContext& context);

  // Page messages go to `handler` (through the run loop), the page gets `window.invoke`, and
  // the built web view becomes the handler's reply target. Replaces an earlier handler.
  QeltWebViewBuilder with_command_handler(std::shared_ptr<QeltCommandHandler> handler) &&;
  QeltWebViewBuilder with_keyboard_routing(KeyboardRouting routing) &&;
  // The start page as HTML text, or as an address; each replaces an earlier one.
  QeltWebViewBuilder with_html(std::string html) &&;
  QeltWebViewBuilder with_url(std::string url) &&;
  // The page may also navigate to, and post messages from, the origin of `url` (a page that
  // starts as HTML text and later leads there).
  QeltWebViewBuilder with_allowed_origin(std::string url) &&;
  // The frame in the parent window, whether the view starts visible, and the inspector.
  QeltWebViewBuilder with_bounds(const sylk::Rect& bounds) &&;
  QeltWebViewBuilder with_visible(bool visible) &&;
  QeltWebViewBuilder with_devtools(bool devtools) &&;
  // What the view shows where the page has not painted yet (red, green, blue, alpha).
  QeltWebViewBuilder with_background_color(std::array<uint8_t, 4> rgba) &&;
  // Serves the archive's files under `scheme` (see ZipAssetScheme). The bytes are borrowed
  // and must outlive the web view. Bytes that are not a readable archive: an Io error, and
  // the builder is gone. A scheme registered already makes the build fail instead.
  base::Result<QeltWebViewBuilder, WebViewError> with_zip_assets(
      std::string_view scheme, std::span<const uint8_t> archive) &&;

  // Builds the web view as a child of `parent`. Fails with the host's error (its configuration
  // error first, e.g. a scheme registered twice; then a parent kind it cannot embed into, or
  // a call off the main thread), with RunLoopNotInitialized off the run-loop thread (the host
  // web view, already built, is destroyed again), or when the routing is refused.
  base::Result<QeltWebView, WebViewError> build(const sylk::ParentWindow& parent) &&;

 private:
  explicit QeltWebViewBuilder(sylk::WebViewBuilder webview_builder)
      : webview_builder_(std::move(webview_builder)) {}

  sylk::WebViewBuilder webview_builder_;
  KeyboardRouting keyboard_routing_;
  std::shared_ptr<QeltCommandHandler> command_handler_;
};

}  // namespace qelt
