#include "sylk/webview.h"

#include "sylk/src/webview_state.h"
#include "zorv_log/log.h"

namespace sylk {

// Handlers are called with the state held, so that one which drops its web view does not
// pull the state out from under the call.

void WebView::State::load_committed(std::string_view url) {
  auto self = shared_from_this();
  if (page_load_handler) page_load_handler(PageLoadEvent::Started, url);
}

void WebView::State::load_finished(std::string_view url) {
  auto self = shared_from_this();
  if (page_load_handler) page_load_handler(PageLoadEvent::Finished, url);
}

void WebView::State::script_message(std::string_view frame_url, std::string body) {
  auto self = shared_from_this();
  if (!page_message_handler) return;
  // A page from anywhere else (a remote site the user navigated to, a foreign frame) must not
  // reach native commands.
  if (!origins.allows(frame_url)) {
    std::optional<Origin> origin = origin_of(frame_url);
    ZLOG_WARN("sylk::ipc", "dropped a page message from {}: not an origin of this web view",
              origin ? origin->text() : std::string("an unreadable address"));
    return;
  }
  HttpRequest request;
  request.uri = std::string(frame_url);
  request.body.assign(body.begin(), body.end());
  page_message_handler(request);
}

void WebView::State::scheme_request(std::string_view scheme, HttpRequest request,
                                    std::function<void(HttpResponse)> answer) {
  auto self = shared_from_this();
  for (const auto& [name, handler] : schemes) {
    if (name != scheme) continue;
    // A response given after the web view is gone has no page left to reach.
    std::weak_ptr<State> weak = weak_from_this();
    CustomProtocolResponder responder(
        [weak = std::move(weak), answer = std::move(answer)](HttpResponse response) {
          if (!weak.expired()) answer(std::move(response));
        });
    handler(id_text, std::move(request), std::move(responder));
    return;
  }
}

KeyRoute WebView::State::key_route(const KeyPress& key) {
  std::lock_guard lock(routing_mutex);
  return routing.key_route(key);
}

AcceleratorDecision WebView::State::accelerator_route(const KeyPress& key) {
  std::lock_guard lock(routing_mutex);
  return routing.accelerator_route(key);
}

WebView& WebView::operator=(WebView&& other) noexcept {
  if (this != &other) {
    destroy();
    state_ = std::move(other.state_);
  }
  return *this;
}

WebView::~WebView() { destroy(); }

void WebView::destroy() {
  if (!state_) return;
  if (state_->message_handler_added) state_->backend->remove_script_message_handler(state_->id);
  state_->backend->remove_view(state_->id);
  state_.reset();
}

const std::string& WebView::id() const { return state_->id_text; }

base::Status<Error> WebView::set_bounds(const Rect& bounds) {
  return state_->backend->set_frame(state_->id, bounds);
}

base::Status<Error> WebView::set_visible(bool visible) {
  return state_->backend->set_hidden(state_->id, !visible);
}

base::Status<Error> WebView::focus_parent() { return state_->backend->focus_parent(state_->id); }

base::Status<Error> WebView::evaluate_script(std::string_view script) {
  return state_->backend->evaluate_script(state_->id, script);
}

base::Status<Error> WebView::set_keyboard_event_routing(KeyboardEventRouting routing) {
  std::lock_guard lock(state_->routing_mutex);
  state_->routing = std::move(routing);
  return base::ok_status<Error>();
}

}  // namespace sylk
