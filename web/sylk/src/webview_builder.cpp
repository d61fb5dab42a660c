#include "sylk/webview_builder.h"

#include <atomic>

#include "base/main_thread.h"
#include "sylk/backend.h"
#include "sylk/frame.h"
#include "sylk/src/custom_protocol_registry.h"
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

AllowedOrigins allowed_origins(const WebViewAttributes& attributes) {
  AllowedOrigins origins;
  for (const auto& [name, unused] : attributes.custom_protocols) origins.allow_scheme(name);
  if (attributes.url) {
    origins.allow_origin_of(*attributes.url);
  } else if (attributes.html) {
    origins.allow_about_blank();
  }
  for (const std::string& url : attributes.allowed_origins) origins.allow_origin_of(url);
  return origins;
}

}  // namespace

WebViewBuilder WebViewBuilder::new_with_web_context(WebContext& context) {
  return WebViewBuilder(context);
}

void WebViewBuilder::record(Error error) {
  if (!error_) error_ = std::move(error);
}

WebViewBuilder& WebViewBuilder::with_accept_first_mouse(bool accept) {
  attributes_.accept_first_mouse = accept;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_initialization_script(std::string script,
                                                           bool main_frame_only) {
  if (!script.empty())
    attributes_.initialization_scripts.emplace_back(std::move(script), main_frame_only);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_page_load_handler(PageLoadHandler handler) {
  attributes_.page_load_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_url(std::string url) {
  attributes_.url = std::move(url);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_headers(HttpHeaders headers) {
  attributes_.headers = std::move(headers);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_html(std::string html) {
  attributes_.html = std::move(html);
  return *this;
}

WebViewBuilder& WebViewBuilder::add_custom_scheme(std::string name, CustomProtocolHandler handler) {
  for (const auto& [existing, unused] : attributes_.custom_protocols) {
    if (existing == name) {
      record(Error(Error::Kind::DuplicateProtocol, std::move(name)));
      return *this;
    }
  }
  attributes_.custom_protocols.emplace_back(
      std::move(name), std::make_shared<const CustomProtocolHandler>(std::move(handler)));
  return *this;
}

WebViewBuilder& WebViewBuilder::set_page_message_handler(PageMessageHandler handler) {
  attributes_.ipc_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_allowed_origin(std::string url) {
  attributes_.allowed_origins.push_back(std::move(url));
  return *this;
}

WebViewBuilder& WebViewBuilder::with_bounds(const Rect& bounds) {
  attributes_.bounds = bounds;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_visible(bool visible) {
  attributes_.visible = visible;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_devtools(bool devtools) {
  attributes_.devtools = devtools;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_user_agent(std::string user_agent) {
  attributes_.user_agent = std::move(user_agent);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_background_color(std::array<uint8_t, 4> rgba) {
  attributes_.background_color = rgba;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_back_forward_gestures(bool enabled) {
  attributes_.back_forward_gestures = enabled;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_non_persistent(bool non_persistent) {
  attributes_.non_persistent = non_persistent;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_autoplay(bool autoplay) {
  attributes_.autoplay = autoplay;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_scripts_disabled(bool disabled) {
  attributes_.scripts_disabled = disabled;
  return *this;
}

WebViewBuilder& WebViewBuilder::with_title_handler(TitleHandler handler) {
  attributes_.title_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_process_terminated_handler(ProcessTerminatedHandler handler) {
  attributes_.process_terminated_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_navigation_filter(NavigationFilter filter) {
  attributes_.navigation_filter = std::move(filter);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_download_start_handler(DownloadStartHandler handler) {
  attributes_.download_start_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_download_finish_handler(DownloadFinishHandler handler) {
  attributes_.download_finish_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_drop_handler(DropHandler handler) {
  attributes_.drop_handler = std::move(handler);
  return *this;
}

WebViewBuilder& WebViewBuilder::with_new_window_handler(NewWindowHandler handler) {
  attributes_.new_window_handler = std::move(handler);
  return *this;
}

base::Result<WebView, Error> WebViewBuilder::build_in_parent_view(const ParentWindow& parent) {
  if (error_) return base::err(std::move(*error_));
  if (!parent) return base::err(Error(Error::Kind::WindowHandle, parent.error()));
  if (parent->kind != WindowKind::X11) {
    return base::err(Error(Error::Kind::WindowHandleKindUnsupported));
  }
  if (!base::is_main_thread()) return base::err(Error(Error::Kind::NotOnMainThread));

  WebViewAttributes& a = attributes_;
  Backend& backend = *context_->backend();
  auto state = std::make_shared<WebView::State>(
      context_->backend(), g_next_view_id.fetch_add(1),
      NavigationPolicy(allowed_origins(a), std::move(a.navigation_filter),
                       static_cast<bool>(a.download_start_handler)));
  state->parent_window = parent->id;
  state->page_message_handler = std::move(a.ipc_handler);
  state->page_load_handler = std::move(a.page_load_handler);
  state->title_handler = std::move(a.title_handler);
  state->process_terminated_handler = std::move(a.process_terminated_handler);
  state->download_start_handler = std::move(a.download_start_handler);
  state->download_finish_handler = std::move(a.download_finish_handler);
  state->drop_handler = std::move(a.drop_handler);
  state->new_window_handler = std::move(a.new_window_handler);

  // A parent that cannot be read places the view as an X11 window at scale 1 would.
  ParentGeometry geometry = backend.parent_geometry(parent->id).value_or(ParentGeometry{});
  ViewOptions options{
      .parent_window = parent->id,
      .host_window = parent->host_window,
      .frame = frame_in_parent(a.bounds, geometry),
      .visible = a.visible,
      .accept_first_mouse = a.accept_first_mouse,
      .data_directory = context_->data_directory(),
      .non_persistent = a.non_persistent,
      .user_agent = std::move(a.user_agent),
      .background_color = a.background_color,
      .devtools = a.devtools,
      .back_forward_gestures = a.back_forward_gestures,
      .autoplay = a.autoplay,
      .scripts_disabled = a.scripts_disabled,
      .new_window_handler = static_cast<bool>(state->new_window_handler),
  };
  geometry.flipped = true;
  state->bounds = frame_in_parent(a.bounds, geometry);

  BASE_TRY(backend.create_view(state->id, options, *state));
  // From here the web view exists; dropping `view` on an error below destroys it again.
  WebView view(state);
  CustomProtocolRegistry::Handlers handlers;
  for (auto& [name, handler] : a.custom_protocols) {
    BASE_TRY(backend.register_scheme(state->id, name));
    state->scheme_names.push_back(name);
    handlers.push_back(std::move(handler));
  }
  CustomProtocolRegistry::global().insert(state->id_text, std::move(handlers));
  for (const std::string& name : state->scheme_names) context_->add_registered_protocol(name);
  if (state->page_message_handler) {
    BASE_TRY(backend.add_script_message_handler(state->id));
    state->message_handler_added = true;
  }
  BASE_TRY(backend.add_user_script(state->id, kIpcScript, true));
  for (const auto& [script, main_frame_only] : a.initialization_scripts) {
    BASE_TRY(backend.add_user_script(state->id, script, main_frame_only));
  }
  if (a.url) {
    BASE_TRY(view.load_url_with_headers(*a.url, a.headers));
  } else if (a.html) {
    BASE_TRY(view.load_html(*a.html));
  }
  // Link previews, the title-bar separator and bringing the application to the front are
  // matters of a macOS window; a web view inside an X11 window has none of them.
  return view;
}

}  // namespace sylk
