// Our client of the error-report service: builds message events with the process-wide
// scope, the reporting thread's stack, this binary's image and the system contexts, passes
// them through the before-send filter and hands their envelopes to a sender thread of its
// own. No crash handler, no sampling (every event is sent), no traces, no breadcrumbs, no
// sessions. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "quorvane_plugin_diagnostics/dsn.h"
#include "quorvane_plugin_diagnostics/report_scope.h"

namespace quorvane_plugin_diagnostics {

class HttpsSender;
struct OwnImage;

struct ReportClientOptions {
  Dsn dsn;
  std::string release;
  std::string environment;
  // Every event passes it before it is sent; it gives the event to send.
  std::function<json::Value(json::Value)> before_send;
  std::chrono::milliseconds shutdown_timeout{200};
  // Tests only: a CA file that replaces the system's root certificates, so that a test's
  // own server can be trusted. Certificate checks stay on either way.
  std::optional<std::string> trusted_ca_file;
};

class ReportClient {
 public:
  // A client whose sender could not start reports itself disabled and drops every event.
  static std::shared_ptr<ReportClient> init(ReportClientOptions options);
  // Closes with the shutdown timeout when close was not called.
  ~ReportClient();
  ReportClient(const ReportClient&) = delete;
  ReportClient& operator=(const ReportClient&) = delete;

  bool is_enabled() const;

  // Changes the scope every later event starts from.
  void configure_scope(const std::function<void(ReportScope&)>& change);

  // Sends one message event at `level` ("error"...) with `scope` layered over the process
  // scope; nothing after close or when disabled.
  void capture_message(std::string_view message, std::string_view level, const ReportScope& scope);

  // Takes no more events and waits at most the shutdown timeout for the queued ones; true
  // when all were sent in time. Later calls answer true at once.
  bool close();

 private:
  explicit ReportClient(ReportClientOptions options);

  const ReportClientOptions options_;
  std::unique_ptr<HttpsSender> sender_;
  std::unique_ptr<const OwnImage> own_image_;  // null when it cannot be found
  json::Value contexts_;
  std::mutex mutex_;  // guards scope_ and closed_
  ReportScope scope_;
  bool closed_ = false;
};

}  // namespace quorvane_plugin_diagnostics
