#include "qelt/webview.h"

#include "base/fatal.h"
#include "base/thread_id.h"
#include "qelt/channel_data_store.h"
#include "zorv_log/log.h"

namespace qelt {

namespace detail {
// The host web view and the thread that owns it. Only the QeltWebView holds it strongly,
// besides an operation running on the owning thread.
struct WebViewCell {
  uint64_t owner_thread;
  sylk::WebView webview;
};
}  // namespace detail

namespace {

constexpr std::string_view kTarget = "qelt::webview";

}  // namespace

void WebViewDispatch::run(const std::weak_ptr<detail::WebViewCell>& weak, std::string_view name,
                          Operation& operation) {
  std::shared_ptr<detail::WebViewCell> cell = weak.lock();
  if (!cell) return;
  // The web view holds the run loop open, so the run-loop thread is still its owner.
  BASE_ASSERT(cell->owner_thread == base::current_thread_number(),
              "qelt WebView touched off the thread that owns it");
  auto result = operation(cell->webview);
  if (!result.ok()) ZLOG_ERROR(kTarget, "qelt WebView {} failed: {}", name, result.error().text());
}

base::Status<WebViewError> WebViewDispatch::post(std::string_view name, Operation operation) const {
  if (cell_.expired()) return base::err(WebViewError(WebViewError::Kind::WebViewClosed));
  if (run_loop::RunLoop::is_run_loop_thread()) {
    run(cell_, name, operation);
    return base::ok_status<WebViewError>();
  }
  auto sender = run_loop::RunLoop::sender();
  if (!sender.ok()) return base::err(WebViewError(WebViewError::Kind::RunLoopNotInitialized));
  // The task keeps only a weak reference: waiting in the run loop keeps nothing alive.
  bool queued = sender->post([cell = cell_, name, operation = std::move(operation)]() mutable {
    if (!run_loop::RunLoop::current_local().ok()) return;  // the run loop is shutting down
    run(cell, name, operation);
  });
  if (!queued) return base::err(WebViewError(WebViewError::Kind::RunLoopNotInitialized));
  return base::ok_status<WebViewError>();
}

base::Status<WebViewError> WebViewDispatch::post_set_bounds(sylk::Rect bounds) const {
  return post("set_bounds",
              [bounds](sylk::WebView& webview) { return webview.set_bounds(bounds); });
}

base::Status<WebViewError> WebViewDispatch::post_set_visible(bool visible) const {
  return post("set_visible",
              [visible](sylk::WebView& webview) { return webview.set_visible(visible); });
}

base::Status<WebViewError> WebViewDispatch::post_set_zoom(double factor) const {
  return post("set_zoom", [factor](sylk::WebView& webview) {
    webview.zoom(factor);
    return base::ok_status<sylk::Error>();
  });
}

base::Status<WebViewError> WebViewDispatch::post_set_device_zoom(double css_pixel) const {
  return post("set_zoom", [css_pixel](sylk::WebView& webview) {
    webview.zoom_to_device_pixels(css_pixel);
    return base::ok_status<sylk::Error>();
  });
}

base::Status<WebViewError> WebViewDispatch::post_load_url(std::string url) const {
  return post("load_url",
              [url = std::move(url)](sylk::WebView& webview) { return webview.load_url(url); });
}

base::Status<WebViewError> WebViewDispatch::post_load_html(std::string html) const {
  return post("load_html",
              [html = std::move(html)](sylk::WebView& webview) { return webview.load_html(html); });
}

base::Status<WebViewError> WebViewDispatch::post_focus_parent() const {
  return post("focus_parent", [](sylk::WebView& webview) { return webview.focus_parent(); });
}

base::Status<WebViewError> WebViewDispatch::post_set_keyboard_routing(
    KeyboardRouting routing) const {
  return post("set_keyboard_routing", [routing = std::move(routing)](sylk::WebView& webview) {
    return webview.set_keyboard_event_routing(host_keyboard_routing(routing));
  });
}

WebViewDispatch WebViewDispatch::for_current_document() const {
  WebViewDispatch bound = *this;
  bound.document_ = documents_.current();
  return bound;
}

base::Status<WebViewError> WebViewDispatch::post_script(std::string script,
                                                        std::optional<uint32_t> data_id) const {
  return post("evaluate_script", [script = std::move(script), data_id, documents = documents_,
                                  document = document_](sylk::WebView& webview) {
    // Run-loop thread, so no commit can come between this check and the evaluation.
    if (document && documents.current() != *document) {
      ZLOG_DEBUG(kTarget, "qelt WebView {} dropped a script of document {}, document {} shows",
                 webview.id(), *document, documents.current());
      if (data_id) ChannelDataStore::global().discard(*data_id);
      return base::ok_status<sylk::Error>();
    }
    return webview.evaluate_script(script);
  });
}

base::Status<WebViewError> WebViewDispatch::post_evaluate_script(std::string script) const {
  return post_script(std::move(script), std::nullopt);
}

base::Status<WebViewError> WebViewDispatch::post_evaluate_script_with_channel_data(
    std::string script, uint32_t data_id) const {
  // Nobody will fetch the payload of a page that is gone. (Payloads of a web view released
  // later, fetched or not, are freed with it.)
  if (cell_.expired()) {
    ChannelDataStore::global().discard(data_id);
    return base::err(WebViewError(WebViewError::Kind::WebViewClosed));
  }
  return post_script(std::move(script), data_id);
}

sylk::WebView* WebViewDispatch::owned_here(std::shared_ptr<detail::WebViewCell>& cell) const {
  cell = cell_.lock();
  if (!cell || cell->owner_thread != base::current_thread_number()) return nullptr;
  return &cell->webview;
}

bool WebViewDispatch::set_cursor(std::string_view css_name) const {
  std::shared_ptr<detail::WebViewCell> cell;
  sylk::WebView* webview = owned_here(cell);
  return webview != nullptr && webview->set_cursor(css_name);
}

void WebViewDispatch::set_cursor_hidden(bool hidden) const {
  std::shared_ptr<detail::WebViewCell> cell;
  if (sylk::WebView* webview = owned_here(cell)) webview->set_cursor_hidden(hidden);
}

bool WebViewDispatch::cursor_hidden() const {
  std::shared_ptr<detail::WebViewCell> cell;
  sylk::WebView* webview = owned_here(cell);
  return webview != nullptr && webview->cursor_hidden();
}

base::Result<QeltWebView, WebViewError> QeltWebView::create(sylk::WebView webview,
                                                            PageLoadMonitor monitor) {
  if (!run_loop::RunLoop::is_run_loop_thread()) {
    return base::err(WebViewError(WebViewError::Kind::RunLoopNotInitialized));
  }
  auto guard = run_loop::RunLoop::init();
  if (!guard.ok()) return base::err(WebViewError(WebViewError::Kind::RunLoopNotInitialized));
  auto cell = std::make_shared<detail::WebViewCell>(
      detail::WebViewCell{base::current_thread_number(), std::move(webview)});
  return QeltWebView(std::move(cell), std::move(monitor), std::move(guard).value());
}

QeltWebView::QeltWebView(std::shared_ptr<detail::WebViewCell> webview, PageLoadMonitor monitor,
                         run_loop::RunLoopGuard guard)
    : webview_(std::move(webview)), page_load_monitor_(std::move(monitor)) {
  run_loop_guard_.emplace(std::move(guard));
}

QeltWebView::~QeltWebView() {
  if (webview_) {
    std::string id = webview_->webview.id();
    webview_.reset();
    ChannelDataStore::global().discard_webview(id);
  }
  page_load_monitor_.reset();
  run_loop_guard_.reset();
}

WebViewDispatch QeltWebView::dispatch() const {
  return WebViewDispatch(webview_, webview_->webview.id(), page_load_monitor_->documents());
}

base::Status<WebViewError> QeltWebView::set_keyboard_routing(const KeyboardRouting& routing) {
  auto result = webview_->webview.set_keyboard_event_routing(host_keyboard_routing(routing));
  if (!result.ok()) return base::err(WebViewError::from(result.error()));
  return base::ok_status<WebViewError>();
}

base::Status<WebViewError> apply_keyboard_routing(QeltWebView& webview,
                                                  const KeyboardRouting& routing) {
  return webview.set_keyboard_routing(routing);
}

}  // namespace qelt
