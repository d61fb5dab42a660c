// The framework's web view: one web view of the host together with its page-load monitor and
// a membership in the run loop, owned by the run-loop thread (the host's main thread), and
// `WebViewDispatch`, the handle through which any thread moves, shows, focuses and scripts
// it. A dispatch holds the web view weakly: once the QeltWebView is released every dispatch
// answers "WebView is closed" and operations still queued do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "qelt/keyboard_routing.h"
#include "qelt/page_load_monitor.h"
#include "qelt/webview_error.h"
#include "run_loop/callback.h"
#include "run_loop/run_loop.h"
#include "sylk/rect.h"
#include "sylk/webview.h"

namespace qelt {

namespace detail {
struct WebViewCell;
}

// Copyable; any thread. Each operation runs on the run-loop thread: at once when called there,
// else posted there. Success means the operation ran or was posted; a failure of the host is
// logged ("qelt WebView {} failed: {}", target "qelt::webview") and not reported.
//
// A dispatch may be bound to one document of the page (see PageDocuments): then its scripts are
// evaluated only while that document still shows, checked on the run-loop thread right before
// each one runs, since a new document may commit while a script waits to be posted there. A
// script that comes too late is dropped (logged at debug level, its bulk payload freed), never
// run in a later document, whose page reuses the old one's callback ids. Operations on the
// web view itself (bounds, focus, loads, ...) are not bound.
class WebViewDispatch {
 public:
  // False once the web view was released.
  bool is_alive() const { return !cell_.expired(); }
  // The host's id of the web view ("1", "2", ...), fixed for its life.
  const std::string& webview_id() const { return webview_id_; }

  // The same web view, bound to the document showing now.
  WebViewDispatch for_current_document() const;
  // False once a later document than the bound one shows; always true when not bound.
  bool document_showing() const { return !document_ || documents_.current() == *document_; }

  base::Status<WebViewError> post_set_bounds(sylk::Rect bounds) const;
  base::Status<WebViewError> post_set_visible(bool visible) const;
  // The page's zoom factor (1.0: one CSS pixel per logical unit).
  base::Status<WebViewError> post_set_zoom(double factor) const;
  // Zooms the page so that one CSS pixel takes `css_pixel` device pixels whatever the parent
  // window's own scale (see sylk::WebView::zoom_to_device_pixels).
  base::Status<WebViewError> post_set_device_zoom(double css_pixel) const;
  // Replaces the page: an address, or HTML text loaded without a base address.
  base::Status<WebViewError> post_load_url(std::string url) const;
  base::Status<WebViewError> post_load_html(std::string html) const;
  // The host window takes the keyboard focus back.
  base::Status<WebViewError> post_focus_parent() const;
  base::Status<WebViewError> post_set_keyboard_routing(KeyboardRouting routing) const;
  base::Status<WebViewError> post_evaluate_script(std::string script) const;
  // For a script that makes the page fetch the bulk payload `data_id`: when the web view is
  // gone the payload is freed at once.
  base::Status<WebViewError> post_evaluate_script_with_channel_data(std::string script,
                                                                    uint32_t data_id) const;

  // The mouse cursor over the web view, as sylk::WebView sets and hides it. These answer at
  // once, so they act on the run-loop thread only: elsewhere, and once the web view is gone,
  // nothing changes and set_cursor and cursor_hidden answer false.
  bool set_cursor(std::string_view css_name) const;
  void set_cursor_hidden(bool hidden) const;
  bool cursor_hidden() const;

 private:
  friend class QeltWebView;
  using Operation = run_loop::UniqueFunction<base::Status<sylk::Error>(sylk::WebView&)>;

  WebViewDispatch(std::weak_ptr<detail::WebViewCell> cell, std::string webview_id,
                  PageDocuments documents)
      : cell_(std::move(cell)),
        webview_id_(std::move(webview_id)),
        documents_(std::move(documents)) {}
  base::Status<WebViewError> post(std::string_view name, Operation operation) const;
  // Evaluates `script` unless the bound document has gone by then; a dropped script frees the
  // bulk payload `data_id`, if any.
  base::Status<WebViewError> post_script(std::string script, std::optional<uint32_t> data_id) const;
  // Runs the operation on the web view if it still exists (run-loop thread).
  static void run(const std::weak_ptr<detail::WebViewCell>& weak, std::string_view name,
                  Operation& operation);
  // The host web view, when it still exists and this thread owns it.
  sylk::WebView* owned_here(std::shared_ptr<detail::WebViewCell>& cell) const;

  std::weak_ptr<detail::WebViewCell> cell_;
  std::string webview_id_;
  PageDocuments documents_;
  std::optional<uint64_t> document_;  // the bound document, if any
};

// Single-threaded: made, used and released on the run-loop thread.
class QeltWebView {
 public:
  // Takes over the host web view. Only on the run-loop thread; elsewhere (or when the run
  // loop refuses another member) RunLoopNotInitialized, and the host web view is destroyed.
  static base::Result<QeltWebView, WebViewError> create(sylk::WebView webview,
                                                        PageLoadMonitor monitor);

  QeltWebView(QeltWebView&&) noexcept = default;
  QeltWebView& operator=(QeltWebView&&) = delete;
  // Destroys the web view (and frees bulk payloads its page never fetched), then releases the
  // monitor and, last, the run-loop membership: the web view is gone before the run loop can
  // stop.
  ~QeltWebView();

  WebViewDispatch dispatch() const;
  PageLoadMonitor page_load_monitor() const { return *page_load_monitor_; }
  // Converts and hands over the routing at once.
  base::Status<WebViewError> set_keyboard_routing(const KeyboardRouting& routing);

 private:
  QeltWebView(std::shared_ptr<detail::WebViewCell> webview, PageLoadMonitor monitor,
              run_loop::RunLoopGuard guard);

  std::shared_ptr<detail::WebViewCell> webview_;
  std::optional<PageLoadMonitor> page_load_monitor_;
  std::optional<run_loop::RunLoopGuard> run_loop_guard_;
};

// The routing takes effect on the web view (as QeltWebView::set_keyboard_routing).
base::Status<WebViewError> apply_keyboard_routing(QeltWebView& webview,
                                                  const KeyboardRouting& routing);

}  // namespace qelt
