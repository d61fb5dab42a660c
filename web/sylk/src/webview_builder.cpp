#include "sylk/webview_builder.h"

#include <atomic>

#include "base/main_thread.h"
#include "sylk/backend.h"
#include "sylk/src/webview_state.h"

namespace sylk {
namespace {

// The page's `window.ipc`: hands a text to the "ipc" script-message handler.
constexpr std::string_view kIpcScript =
    "Object.defineProperty(window, 'ipc', {\n"
    "  value: Object.freeze({postMessage: function(s) "
    "{window.webkit.messageHandlers.ipc.postMessage(s);}})\n"
    "});";

std::atomic<ViewId> g_next_view_id{1};

}  // namespace

WebViewBuilder WebViewBuilder::new_with_web_context(WebContext& context) {
  return WebViewBuilder(context);
}

void WebViewBuilder::record(Error error) {
  if (!error_) error_ = std::move(error);
}

WebViewBuilder& WebViewBuilder::with_accept_first_mouse(bool accept) {
  accept_first_mouse_ = accept;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_initialization_script(std::string script,
                                                           bool main_frame_only) {
  if (!script.empty()) scripts_.emplace_back(std::move(script), main_frame_only);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_page_load_handler(PageLoadHandler handler) {
  page_load_handler_ = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_url(std::string url) {
  url_ = std::move(url);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_html(std::string html) {
  html_ = std::move(html);
  return *this;
}

WebViewBuilder& WebViewBuilder::add_custom_scheme(std::string name, CustomProtocolHandler handler) {
  for (const auto& [existing, unused] : schemes_) {
    if (existing == name) {
      record(Error(Error::Kind::DuplicateProtocol, std::move(name)));
      return *this;
    }
  }
  schemes_.emplace_back(std::move(name), std::move(handler));
  return *this;
}

WebViewBuilder& WebViewBuilder::set_page_message_handler(PageMessageHandler handler) {
  page_message_handler_ = std::move(handler);
  return *this;
}

base::Result<WebView, Error> WebViewBuilder::build_in_parent_view(const ParentWindow& parent) {
  if (error_) return base::err(std::move(*error_));
  if (!parent) return base::err(Error(Error::Kind::WindowHandle, parent.error()));
  if (parent->kind != WindowKind::X11) {
    return base::err(Error(Error::Kind::WindowHandleKindUnsupported));
  }
  if (!base::is_main_thread()) return base::err(Error(Error::Kind::NotOnMainThread));

  auto state = std::make_shared<WebView::State>();
  state->backend = context_->backend();
  state->id = g_next_view_id.fetch_add(1);
  state->id_text = std::to_string(state->id);
  for (const auto& [name, unused] : schemes_) state->origins.allow_scheme(name);
  if (url_) {
    state->origins.allow_origin_of(*url_);
  } else if (html_) {
    state->origins.allow_about_blank();
  }
  state->schemes = std::move(schemes_);
  state->page_message_handler = std::move(page_message_handler_);
  state->page_load_handler = std::move(page_load_handler_);

  Backend& backend = *state->backend;
  ViewOptions options{parent->id, accept_first_mouse_, context_->data_directory()};
  BASE_TRY(backend.create_view(state->id, options, *state));
  // From here the web view exists; dropping `view` on an error below destroys it again.
  WebView view(state);
  for (const auto& [name, unused] : state->schemes) {
    BASE_TRY(backend.register_scheme(state->id, name));
  }
  if (state->page_message_handler) {
    BASE_TRY(backend.add_script_message_handler(state->id));
    state->message_handler_added = true;
  }
  BASE_TRY(backend.add_user_script(state->id, kIpcScript, true));
  for (const auto& [script, main_frame_only] : scripts_) {
    BASE_TRY(backend.add_user_script(state->id, script, main_frame_only));
  }
  if (url_) {
    BASE_TRY(backend.load_url(state->id, *url_));
  } else if (html_) {
    BASE_TRY(backend.load_html(state->id, *html_));
  }
  return view;
}

}  // namespace sylk
