#include "sylk/webview.h"

#include <chrono>
#include <cmath>

#include "base/utf8.h"
#include "sylk/src/ascii.h"
#include "sylk/src/custom_protocol_registry.h"
#include "sylk/src/webview_state.h"
#include "sylk/uri.h"

namespace sylk {
namespace {

// The cookie store answers on the main loop, which the caller holds: turn it while waiting,
// 2 ms at a time, up to 1 s.
constexpr std::chrono::milliseconds kCookieTurn{2};
constexpr int kCookieTurns = 500;

template <class T>
base::Result<T, Error> wait_for_cookies(Backend& backend, std::shared_ptr<std::optional<T>> slot) {
  for (int turn = 0;; ++turn) {
    if (*slot) return std::move(**slot);
    if (turn == kCookieTurns) {
      return base::err(Error(Error::Kind::Io, "timed out waiting for cookies response"));
    }
    backend.pump_main_loop(kCookieTurn);
  }
}

}  // namespace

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
  // First the registry: from here on no answer of a pending scheme request reaches the page.
  CustomProtocolRegistry::global().remove(state_->id_text);
  if (state_->message_handler_added) state_->backend->remove_script_message_handler(state_->id);
  if (state_->cursor_hidden) state_->backend->show_cursor(state_->id);
  state_->backend->remove_view(state_->id);
  state_->removed = true;
  state_.reset();
}

const std::string& WebView::id() const { return state_->id_text; }

base::Status<Error> WebView::set_bounds(const Rect& bounds) {
  state_->requested_bounds = bounds;
  return state_->place(bounds);
}

base::Status<Error> WebView::State::place(const Rect& requested) {
  std::optional<ParentGeometry> parent = backend->parent_geometry(parent_window);
  if (!parent) return base::ok_status<Error>();
  Frame frame = frame_in_parent(requested, *parent);
  BASE_TRY(backend->set_frame(id, frame));
  ParentGeometry from_top = *parent;
  from_top.flipped = true;
  bounds = frame_in_parent(requested, from_top);
  return base::ok_status<Error>();
}

void WebView::State::zoom_to_device_pixels(double css_pixel) {
  std::optional<ParentGeometry> parent = backend->parent_geometry(parent_window);
  // Anything but a positive normal scale counts as 1, as the frame takes it.
  const double scale = parent && std::isnormal(parent->scale_factor) && parent->scale_factor > 0
                           ? parent->scale_factor
                           : 1.0;
  backend->set_zoom(id, css_pixel / scale);
}

void WebView::State::parent_geometry_changed() {
  auto self = shared_from_this();
  if (requested_bounds) (void)place(*requested_bounds);
  if (device_zoom) zoom_to_device_pixels(*device_zoom);
}

Rect WebView::bounds() const {
  const Frame& frame = state_->bounds;
  return {LogicalPosition{static_cast<double>(frame.x), static_cast<double>(frame.y)},
          LogicalSize{static_cast<double>(frame.width), static_cast<double>(frame.height)}};
}

base::Status<Error> WebView::set_visible(bool visible) {
  return state_->backend->set_hidden(state_->id, !visible);
}

void WebView::focus() { state_->backend->focus_view(state_->id); }

base::Status<Error> WebView::focus_parent() { return state_->backend->focus_parent(state_->id); }

bool WebView::set_cursor(std::string_view css_name) {
  set_cursor_hidden(false);
  return state_->backend->set_cursor(state_->id, css_name);
}

void WebView::set_cursor_hidden(bool hidden) {
  if (state_->cursor_hidden == hidden) return;
  if (hidden) {
    state_->backend->hide_cursor(state_->id);
  } else {
    state_->backend->show_cursor(state_->id);
  }
  state_->cursor_hidden = hidden;
}

bool WebView::cursor_hidden() const { return state_->cursor_hidden; }

base::Status<Error> WebView::evaluate_script(std::string_view script) {
  std::lock_guard lock(state_->pending_scripts_mutex);
  if (state_->pending_scripts) {
    state_->pending_scripts->emplace_back(script);
    return base::ok_status<Error>();
  }
  return state_->backend->evaluate_script(state_->id, script);
}

base::Status<Error> WebView::load_url(std::string_view url) {
  return load_url_with_headers(url, {});
}

base::Status<Error> WebView::load_url_with_headers(std::string_view url,
                                                   const HttpHeaders& headers) {
  HttpHeaders sent;
  for (const HttpHeader& header : headers) {
    sent.append(header.name, ascii::is_visible_or_tab(header.value) ? header.value : std::string());
  }
  state_->page = State::PageToLoad{.text = std::string(url), .headers = sent};
  return state_->backend->load_url(state_->id, url, sent);
}

base::Status<Error> WebView::load_html(std::string_view html) {
  state_->page = State::PageToLoad{.is_html = true, .text = std::string(html)};
  return state_->backend->load_html(state_->id, html);
}

void WebView::reload() { state_->backend->reload(state_->id); }

base::Result<std::string, Error> WebView::url() const {
  std::string url = state_->backend->current_url(state_->id);
  if (std::optional<std::string> error = base::utf8_error(url)) {
    return base::err(Error(Error::Kind::InvalidUtf8, std::move(*error)));
  }
  return url;
}

void WebView::zoom(double factor) {
  state_->device_zoom.reset();
  state_->backend->set_zoom(state_->id, factor);
}

void WebView::zoom_to_device_pixels(double css_pixel) {
  state_->device_zoom = css_pixel;
  state_->zoom_to_device_pixels(css_pixel);
}

void WebView::print() { print_with_options({}); }

void WebView::print_with_options(const PrintMargins& margins) {
  state_->backend->print(state_->id, margins);
}

void WebView::open_devtools() { state_->backend->set_inspector_visible(state_->id, true); }

void WebView::close_devtools() { state_->backend->set_inspector_visible(state_->id, false); }

bool WebView::is_devtools_open() const { return state_->backend->is_inspector_visible(state_->id); }

void WebView::clear_all_browsing_data() { state_->backend->clear_browsing_data(state_->id); }

base::Result<std::vector<Cookie>, Error> WebView::cookies() {
  auto slot = std::make_shared<std::optional<std::vector<Cookie>>>();
  state_->backend->get_all_cookies(
      state_->id, [slot](std::vector<Cookie> cookies) { *slot = std::move(cookies); });
  return wait_for_cookies(*state_->backend, slot);
}

base::Result<std::vector<Cookie>, Error> WebView::cookies_for_url(std::string_view url) {
  if (!split_uri(url)) {
    return base::err(Error(Error::Kind::InvalidUrl, std::string(uri_failure(url))));
  }
  auto all = cookies();
  if (!all) return all;
  std::vector<Cookie> applying;
  for (Cookie& cookie : *all) {
    if (cookie_applies_to(cookie, url)) applying.push_back(std::move(cookie));
  }
  return applying;
}

base::Status<Error> WebView::set_cookie(const Cookie& cookie) {
  auto slot = std::make_shared<std::optional<base::Unit>>();
  state_->backend->set_cookie(state_->id, cookie, [slot] { *slot = base::Unit{}; });
  return wait_for_cookies(*state_->backend, slot);
}

base::Status<Error> WebView::delete_cookie(const Cookie& cookie) {
  auto slot = std::make_shared<std::optional<base::Unit>>();
  state_->backend->delete_cookie(state_->id, cookie, [slot] { *slot = base::Unit{}; });
  return wait_for_cookies(*state_->backend, slot);
}

base::Status<Error> WebView::set_keyboard_event_routing(KeyboardEventRouting routing) {
  state_->backend->set_key_routing(state_->id, routing);
  return base::ok_status<Error>();
}

base::Result<std::string, std::string> webview_version(const WebContext& context) {
  return context.backend()->engine_version();
}

}  // namespace sylk
