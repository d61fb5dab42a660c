// How a web view answers its backend's page events: loads and the scripts held back for the
// first commit, titles, a crashed page, page messages, navigation and response policy, media
// capture, new windows, downloads, file drags and the side mouse buttons. Handlers are called
// with the state held, so that one which drops its web view does not pull the state out from
// under the call; after such a handler nothing more is asked of the removed view.
#include <system_error>

#include "base/utf8.h"
#include "sylk/download.h"
#include "sylk/src/webview_state.h"
#include "sylk/uri.h"
#include "zorv_log/log.h"

namespace sylk {
namespace {

std::string origin_text(std::string_view url) {
  std::optional<Origin> origin = origin_of(url);
  return origin ? origin->text() : std::string("an unreadable address");
}

}  // namespace

void WebView::State::load_committed(std::string_view url) {
  auto self = shared_from_this();
  // A page given as text commits as about:blank, which is not where it came from.
  if (!url.empty() && url != "about:blank" && !(page && !page->is_html && page->text == url)) {
    page = PageToLoad{.text = std::string(url)};
  }
  if (page_load_handler) page_load_handler(PageLoadEvent::Started, url);
  std::lock_guard lock(pending_scripts_mutex);
  if (!pending_scripts || removed) return;
  for (const std::string& script : *pending_scripts) {
    // As for any script run without waiting, its failure reaches nobody.
    (void)backend->evaluate_script(id, script);
  }
  pending_scripts.reset();
}

void WebView::State::load_finished(std::string_view url) {
  auto self = shared_from_this();
  if (page_load_handler) page_load_handler(PageLoadEvent::Finished, url);
}

void WebView::State::title_changed(std::string_view title) {
  auto self = shared_from_this();
  if (title_handler) title_handler(title);
}

void WebView::State::web_process_terminated() {
  auto self = shared_from_this();
  if (process_terminated_handler) process_terminated_handler();
  if (removed) return;
  // A crashed page leaves the editor blank: load it again, each time, also when it crashed
  // before its first load committed. A page that brings its renderer down over and over is the
  // backend's to stop, by closing the editor.
  ZLOG_WARN("sylk::webview", "the page of web view {} crashed; reloading it", id_text);
  load_page_again();
}

void WebView::State::load_page_again() {
  if (!page) return;
  // As any load, one the backend cannot carry out is its own to report.
  if (page->is_html) {
    (void)backend->load_html(id, page->text);
  } else {
    (void)backend->load_url(id, page->text, page->headers);
  }
}

void WebView::State::script_message(std::string_view frame_url, std::optional<std::string> body) {
  auto self = shared_from_this();
  if (!page_message_handler) return;
  // Only text is a page message; anything else, or text that is not UTF-8, is no message of
  // the page protocol.
  if (!body || base::utf8_error(*body) || base::utf8_error(frame_url)) return;
  // A page from anywhere else (a remote site the user navigated to, a foreign frame) must not
  // reach native commands.
  if (!navigation.origins().allows(frame_url)) {
    ZLOG_WARN("sylk::ipc", "dropped a page message from {}: not an origin of this web view",
              origin_text(frame_url));
    return;
  }
  HttpRequest request;
  request.uri = std::string(frame_url);
  request.body.assign(body->begin(), body->end());
  page_message_handler(request);
}

NavigationDecision WebView::State::navigation_action(const NavigationAction& action) {
  auto self = shared_from_this();
  NavigationPolicy::Outcome outcome = navigation.decide(action);
  if (outcome.open_in_browser) {
    ZLOG_INFO("sylk::navigation", "opening a link to {} in the user's browser",
              origin_text(action.url));
    backend->open_in_browser(action.url);
  } else if (outcome.foreign) {
    ZLOG_WARN("sylk::navigation", "refused a navigation to {}: not an origin of this web view",
              origin_text(action.url));
  }
  return outcome.decision;
}

ResponseDecision WebView::State::navigation_response(bool can_show_mime_type) {
  return navigation.decide_response(can_show_mime_type);
}

bool WebView::State::media_capture_allowed() {
  // The editor never records: no page gets the camera or the microphone, and the user is not
  // asked on a page's behalf.
  return false;
}

NewWindowDecision WebView::State::new_window(std::string_view url,
                                             const WindowRequestHints& hints) {
  auto self = shared_from_this();
  if (!new_window_handler) return NewWindowDecision::deny();
  WindowRequestHints asked = hints;
  asked.opener = id_text;
  NewWindowDecision decision = new_window_handler(url, asked);
  // A handler that dropped its web view has nobody left to open the window for.
  if (removed || decision.kind > NewWindowDecision::Kind::Deny) return NewWindowDecision::deny();
  return decision;
}

std::optional<std::filesystem::path> WebView::State::download_destination(
    std::string_view url, std::string_view suggested_name) {
  auto self = shared_from_this();
  std::optional<std::filesystem::path> folder = backend->downloads_folder();
  if (!folder) {
    std::error_code error;
    folder = std::filesystem::current_path(error);
    if (error) folder.emplace();
  }
  std::filesystem::path destination = free_download_path(*folder, suggested_name);
  // A download goes ahead only when a handler accepts it.
  if (!download_start_handler || !download_start_handler(url, destination)) return std::nullopt;
  return destination;
}

void WebView::State::download_finished(std::string_view url, bool success) {
  auto self = shared_from_this();
  if (download_finish_handler) download_finish_handler(url, std::nullopt, success);
}

DragAnswer WebView::State::file_drag(const DragInput& drag) {
  auto self = shared_from_this();
  FileDragEvent event = file_drag_event(drag);
  bool handled = drop_handler && drop_handler(event);
  return drag_answer(event.kind, handled);
}

bool WebView::State::mouse_button(const MouseButtonEvent& event) {
  std::optional<std::string> script = side_button_script(event);
  if (!script) return false;
  // Straight to the page, never held back: a click comes from a page that is there.
  (void)backend->evaluate_script(id, *script);
  return true;
}

}  // namespace sylk
