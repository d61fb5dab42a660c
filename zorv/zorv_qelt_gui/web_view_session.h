// The web view of one open editor with everything that lives exactly as long as it: its data
// folder and web context, its page-load monitor and the command handler that answers its page.
// Built inside the host's window from HTML text, a development URL or a ZIP archive; then only
// shown, hidden, sized and scaled. Made, driven and dropped on the GUI thread (the run-loop
// thread, the host's main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "qelt/command_handler.h"
#include "qelt/page_load_monitor.h"
#include "qelt/webview.h"
#include "run_loop/task.h"
#include "sylk/backend.h"
#include "sylk/web_context.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_qelt_gui/parent_window_handle.h"

namespace zorv_qelt_gui {

class BackgroundUrlProbe;

// What the web view shows.
struct QeltWebFrontend {
  // Page text, loaded without a base address.
  struct Html {
    std::string html;
  };
  // A development aid only (a page served by a developer's own server); a product always
  // ships its page as a Zip. A server on this machine or at an IP literal is probed first,
  // off the GUI thread; when it does not answer a failure page with a Retry button is shown.
  struct Url {
    std::string url;
  };
  // The archive's files served under `scheme`, starting at `start_url`. The bytes are
  // borrowed: they must outlive the session (the product's are built into the bundle).
  struct Zip {
    std::string scheme;
    std::string start_url;
    std::span<const uint8_t> archive;
  };
  std::variant<Html, Url, Zip> kind;
};

// What a session is made from (borrowed for `create`; the session copies what it keeps).
struct QeltWebViewSessionConfig {
  QeltWebFrontend frontend;
  ParentWindowHandle parent;
  // Reverse-domain id ("com.quorvane.brimlet-pro"); names the data folder, shown in the log.
  std::string plugin_id;
  uint32_t width = 0;  // logical units
  uint32_t height = 0;
  bool devtools = false;
  // The page's own background (red, green, blue, alpha): shown from the first moment, until
  // the page paints.
  std::optional<std::array<uint8_t, 4>> background_color;
  // The web-view platform; none: the system's (WebKitGTK). Tests give a recording one.
  std::shared_ptr<sylk::Backend> backend;
  // The system's platform is gone for good (its editor host could not run): the editor is
  // dead. Runs on the GUI thread from the run loop.
  std::function<void(std::string_view why)> on_platform_lost;
};

class QeltWebViewSession {
 public:
  // Errors: "failed to create GUI data directory", "failed to serve GUI assets",
  // "failed to build webview". GUI thread only.
  static zorv_clap_adapter::PluginResult<std::unique_ptr<QeltWebViewSession>> create(
      const QeltWebViewSessionConfig& config,
      std::shared_ptr<qelt::QeltCommandHandler> command_handler);

  // Destroys the web view, then its web context (the data folder stays on disk).
  ~QeltWebViewSession();
  QeltWebViewSession(const QeltWebViewSession&) = delete;
  QeltWebViewSession& operator=(const QeltWebViewSession&) = delete;

  // "failed to show webview" / "failed to hide webview".
  zorv_clap_adapter::PluginStatus show();
  zorv_clap_adapter::PluginStatus hide();
  // A new logical size, applied at once ("failed to resize webview"; the size is kept).
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height);
  // The host's scale: it changes no logical size; where host sizes are physical pixels the
  // view's frame is the logical size times the scale (device pixels) and the page is zoomed
  // by the scale divided by the toolkit's own window scale.
  zorv_clap_adapter::PluginStatus set_scale(double scale);

  qelt::PageLoadMonitor page_load_monitor() const { return *page_load_monitor_; }
  // The web view and the context it was made in (its backend), for what drives the view's
  // own window (the native cursor).
  qelt::QeltWebView& webview() { return *webview_; }
  sylk::WebContext& web_context() { return *web_context_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  QeltWebViewSession() = default;
  zorv_clap_adapter::PluginStatus apply_bounds();

  std::filesystem::path data_dir_;
  std::unique_ptr<sylk::WebContext> web_context_;  // the builder keeps its address
  double scale_ = 1.0;
  std::optional<qelt::PageLoadMonitor> page_load_monitor_;
  std::shared_ptr<qelt::QeltCommandHandler> command_handler_;
  std::optional<qelt::QeltWebView> webview_;
  uint32_t requested_width_ = 0;
  uint32_t requested_height_ = 0;
  double logical_width_ = 0.0;
  double logical_height_ = 0.0;
  // A development URL's probe and the task that loads its answer into the view.
  std::unique_ptr<BackgroundUrlProbe> url_probe_;
  run_loop::TaskHandle url_probe_task_;
};

}  // namespace zorv_qelt_gui
