#include "qelt/webview_builder.h"

#include "qelt/channel_data_scheme.h"
#include "qelt/init_scripts.h"
#include "qelt/page_load_monitor.h"
#include "qelt/zip_asset_scheme.h"

namespace qelt {

QeltWebViewBuilder QeltWebViewBuilder::create(sylk::WebContext& context) {
  sylk::WebViewBuilder webview_builder = sylk::WebViewBuilder::new_with_web_context(context);
  webview_builder.with_accept_first_mouse(true);
  register_channel_data_scheme(webview_builder);
  return QeltWebViewBuilder(std::move(webview_builder));
}

QeltWebViewBuilder QeltWebViewBuilder::with_command_handler(
    std::shared_ptr<QeltCommandHandler> handler) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.set_page_message_handler(page_message_hook(handler));
  self.command_handler_ = std::move(handler);
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_keyboard_routing(KeyboardRouting routing) && {
  QeltWebViewBuilder self = std::move(*this);
  self.keyboard_routing_ = std::move(routing);
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_html(std::string html) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_html(std::move(html));
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_url(std::string url) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_url(std::move(url));
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_allowed_origin(std::string url) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_allowed_origin(std::move(url));
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_bounds(const sylk::Rect& bounds) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_bounds(bounds);
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_visible(bool visible) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_visible(visible);
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_devtools(bool devtools) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_devtools(devtools);
  return self;
}

QeltWebViewBuilder QeltWebViewBuilder::with_background_color(std::array<uint8_t, 4> rgba) && {
  QeltWebViewBuilder self = std::move(*this);
  self.webview_builder_.with_background_color(rgba);
  return self;
}

base::Result<QeltWebViewBuilder, WebViewError> QeltWebViewBuilder::with_zip_assets(
    std::string_view scheme, std::span<const uint8_t> archive) && {
  QeltWebViewBuilder self = std::move(*this);
  auto assets = ZipAssetScheme::open(archive);
  if (!assets.ok()) return base::err(WebViewError(WebViewError::Kind::Io, assets.error().message));
  self.webview_builder_.add_custom_scheme(
      std::string(scheme), [assets = std::move(assets).value()](
                               std::string_view /*webview_id*/, sylk::HttpRequest request,
                               sylk::CustomProtocolResponder responder) {
        assets.serve_zip_asset(request, std::move(responder));
      });
  return self;
}

base::Result<QeltWebView, WebViewError> QeltWebViewBuilder::build(
    const sylk::ParentWindow& parent) && {
  QeltWebViewBuilder self = std::move(*this);
  std::string scripts = get_initialization_scripts(self.command_handler_ != nullptr);
  PageLoadMonitor monitor;
  self.webview_builder_.with_initialization_script(std::move(scripts), /*main_frame_only=*/true);
  self.webview_builder_.with_page_load_handler(
      [monitor](sylk::PageLoadEvent event, std::string_view /*url*/) mutable {
        monitor.record(event);
      });

  auto host = self.webview_builder_.build_in_parent_view(parent);
  if (!host.ok()) return base::err(WebViewError::from(host.error()));
  // Refused off the run-loop thread; the host web view built above is destroyed then.
  auto webview = QeltWebView::create(std::move(host).value(), std::move(monitor));
  if (!webview.ok()) return webview;
  BASE_TRY(apply_keyboard_routing(*webview, self.keyboard_routing_));
  if (std::shared_ptr<QeltCommandHandler> handler = std::move(self.command_handler_)) {
    handler->set_webview(webview->dispatch());
  }
  return webview;
}

}  // namespace qelt
