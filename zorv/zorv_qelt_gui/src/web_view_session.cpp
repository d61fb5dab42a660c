#include "zorv_qelt_gui/web_view_session.h"

#include <cmath>

#include "async/future.h"
#include "qelt/webview_builder.h"
#include "run_loop/run_loop.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/background_url_probe.h"
#include "zorv_qelt_gui/data_dir.h"
#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/host_units.h"
#include "zorv_qelt_gui/system_web_backend.h"
#include "zorv_qelt_gui/url_failure_page.h"

namespace zorv_qelt_gui {

namespace {

using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;

constexpr std::string_view kTarget = "zorv_qelt_gui::session";

PluginError failure(std::string_view text) { return PluginError::static_message(text); }

// Loads what the probe of a development URL decided: the URL itself, or the failure page that
// says why not. Runs as a run-loop task once the probe's thread has answered, so the GUI
// thread never waits for a server.
async::Future<base::Unit> load_after_probe(async::Future<BackgroundUrlProbe::Result> probe,
                                           qelt::WebViewDispatch dispatch, std::string url) {
  return async::map(std::move(probe), [dispatch = std::move(dispatch), url = std::move(url)](
                                          BackgroundUrlProbe::Result answer) {
    // A probe that never answered (its thread could not report) decides nothing: the URL is
    // loaded as it is.
    if (answer.ok() && answer->has_value()) {
      const UrlProbeFailure& failed = **answer;
      ZLOG_WARN(kTarget, "qelt WebView URL probe failed: url={}, target={}, error={}", url,
                failed.target, failed.error);
      (void)dispatch.post_load_html(url_failure_page(url, failed.target, failed.error));
    } else {
      (void)dispatch.post_load_url(url);
    }
    return base::Unit{};
  });
}

}  // namespace

PluginResult<std::unique_ptr<QeltWebViewSession>> QeltWebViewSession::create(
    const QeltWebViewSessionConfig& config,
    std::shared_ptr<qelt::QeltCommandHandler> command_handler) {
  ZLOG_DEBUG(kTarget, "creating qelt WebView session: plugin_id={}, width={}, height={}",
             config.plugin_id, config.width, config.height);
  std::unique_ptr<QeltWebViewSession> session(new QeltWebViewSession());

  auto data_dir = create_webview_data_dir(config.plugin_id);
  if (!data_dir.ok()) {
    ZLOG_WARN(kTarget, "GUI data directory not made: {}", data_dir.error());
    return base::err(failure("failed to create GUI data directory"));
  }
  session->data_dir_ = std::move(data_dir).value();
  ZLOG_DEBUG(kTarget, "using GUI data directory: {}", session->data_dir_.string());
  session->web_context_ = std::make_unique<sylk::WebContext>(
      config.backend ? config.backend : system_web_backend(config.on_platform_lost),
      session->data_dir_);

  qelt::QeltWebViewBuilder builder =
      qelt::QeltWebViewBuilder::create(*session->web_context_)
          .with_command_handler(command_handler)
          .with_bounds({sylk::LogicalPosition{0, 0},
                        sylk::LogicalSize{static_cast<double>(config.width),
                                          static_cast<double>(config.height)}})
          .with_visible(true)
          .with_devtools(config.devtools);
  if (config.background_color) builder = std::move(builder).with_background_color(*config.background_color);

  std::optional<std::string> probed_url;
  if (const auto* html = std::get_if<QeltWebFrontend::Html>(&config.frontend.kind)) {
    ZLOG_DEBUG(kTarget, "configuring qelt WebView session HTML frontend");
    builder = std::move(builder).with_html(html->html);
  } else if (const auto* url = std::get_if<QeltWebFrontend::Url>(&config.frontend.kind)) {
    ZLOG_DEBUG(kTarget, "configuring qelt WebView session URL frontend: url={}", url->url);
    // The view starts empty and the probe's answer decides what it loads: the URL (whose
    // origin the page may use) or the failure page as HTML text (whose Retry leads there).
    builder = std::move(builder).with_html("").with_allowed_origin(url->url);
    probed_url = url->url;
  } else {
    const auto& zip = std::get<QeltWebFrontend::Zip>(config.frontend.kind);
    ZLOG_DEBUG(kTarget, "configuring qelt WebView session zip frontend: url={}", zip.start_url);
    auto served = std::move(builder).with_zip_assets(zip.scheme, zip.archive);
    if (!served.ok()) {
      ZLOG_WARN(kTarget, "GUI assets not served: {}", served.error().text());
      return base::err(failure("failed to serve GUI assets"));
    }
    builder = std::move(served).value().with_url(zip.start_url);
  }

  auto webview =
      std::move(builder).build(sylk::ParentWindow(config.parent.window_handle()));
  if (!webview.ok()) {
    ZLOG_WARN(kTarget, "qelt WebView not built: {}", webview.error().text());
    return base::err(failure("failed to build webview"));
  }
  session->webview_.emplace(std::move(webview).value());

  if (probed_url) {
    auto run_loop = run_loop::RunLoop::current_local();
    if (!run_loop.ok()) return base::err(failure("failed to build webview"));
    session->url_probe_ = std::make_unique<BackgroundUrlProbe>(*probed_url);
    session->url_probe_task_ = run_loop->spawn(load_after_probe(
        session->url_probe_->take_result(), session->webview_->dispatch(), *probed_url));
  }

  ZLOG_DEBUG(kTarget, "creating qelt WebView session completed");
  session->page_load_monitor_.emplace(session->webview_->page_load_monitor());
  session->command_handler_ = std::move(command_handler);
  session->requested_width_ = config.width;
  session->requested_height_ = config.height;
  session->logical_width_ = static_cast<double>(config.width);
  session->logical_height_ = static_cast<double>(config.height);
  return session;
}

QeltWebViewSession::~QeltWebViewSession() {
  ZLOG_DEBUG(kTarget, "dropping qelt WebView session");
  // The probe's answer has nowhere to go now; its thread is joined (at most the probe's
  // budget) so that none outlives the editor.
  if (url_probe_task_) url_probe_task_->abort();
  url_probe_.reset();
  webview_.reset();
  ZLOG_DEBUG(kTarget, "dropping qelt WebView session: webview dropped");
  web_context_.reset();
  data_dir_.clear();
  ZLOG_DEBUG(kTarget, "dropping qelt WebView session: web context dropped");
}

PluginStatus QeltWebViewSession::show() {
  ZLOG_DEBUG(kTarget, "showing qelt WebView session");
  if (webview_ && !webview_->dispatch().post_set_visible(true).ok()) {
    return base::err(failure("failed to show webview"));
  }
  return base::ok_status<PluginError>();
}

PluginStatus QeltWebViewSession::hide() {
  ZLOG_DEBUG(kTarget, "hiding qelt WebView session");
  if (webview_ && !webview_->dispatch().post_set_visible(false).ok()) {
    return base::err(failure("failed to hide webview"));
  }
  return base::ok_status<PluginError>();
}

PluginStatus QeltWebViewSession::set_size(uint32_t width, uint32_t height) {
  requested_width_ = width;
  requested_height_ = height;
  logical_width_ = static_cast<double>(width);
  logical_height_ = static_cast<double>(height);
  ZLOG_DEBUG(kTarget,
             "setting qelt WebView size: requested_width={}, requested_height={}, "
             "applied_width={}, applied_height={}",
             requested_width_, requested_height_, logical_width_, logical_height_);
  return apply_bounds();
}

PluginStatus QeltWebViewSession::set_scale(double scale) {
  ZLOG_DEBUG(kTarget, "setting qelt WebView scale: scale={}", scale);
  scale_ = scale;
  logical_width_ = static_cast<double>(requested_width_);
  logical_height_ = static_cast<double>(requested_height_);
  return apply_bounds();
}

PluginStatus QeltWebViewSession::apply_bounds() {
  if (!webview_) return base::ok_status<PluginError>();
  // The callers refuse what is not finite and above 0; a subnormal scale would make a frame
  // no window system can show.
  if (!std::isnormal(scale_) || scale_ < 0) return base::err(failure("invalid GUI scale"));
  const qelt::WebViewDispatch dispatch = webview_->dispatch();
  sylk::Rect bounds{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{logical_width_, logical_height_}};
  if (kHostSizesArePhysical) {
    // The host's window is measured in device pixels: the view fills the logical size times
    // the host's scale s, in device pixels, which the web view turns into the toolkit's units
    // by its own window scale g. The page is zoomed by s / g, so that one of its CSS pixels
    // takes s device pixels whatever g is (also when g becomes known later), and it lays out
    // in logical units.
    const zorv_clap_adapter::GuiSize host =
        to_host_units({requested_width_, requested_height_}, scale_);
    bounds = {sylk::PhysicalPosition{0, 0}, sylk::PhysicalSize{host.width, host.height}};
    if (!dispatch.post_set_device_zoom(scale_).ok()) {
      return base::err(failure("failed to resize webview"));
    }
  }
  if (!dispatch.post_set_bounds(bounds).ok()) return base::err(failure("failed to resize webview"));
  return base::ok_status<PluginError>();
}

}  // namespace zorv_qelt_gui
