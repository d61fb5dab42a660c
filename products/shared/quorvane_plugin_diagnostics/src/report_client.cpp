#include "quorvane_plugin_diagnostics/report_client.h"

#include <fmt/format.h>

#include "quorvane_plugin_diagnostics/report_event.h"
#include "quorvane_plugin_diagnostics/src/https_sender.h"
#include "quorvane_plugin_diagnostics/src/own_image.h"
#include "quorvane_plugin_diagnostics/src/stack_trace.h"

namespace quorvane_plugin_diagnostics {

std::shared_ptr<ReportClient> ReportClient::init(ReportClientOptions options) {
  std::shared_ptr<ReportClient> client(new ReportClient(std::move(options)));
  const Dsn& dsn = client->options_.dsn;
  const std::string name = fmt::format("{}/{}", kReportClientName, kReportClientVersion);
  client->sender_ = HttpsSender::start(HttpsSenderSettings{
      .url = dsn.envelope_url(),
      .headers = {"Content-Type: application/x-sentry-envelope",
                  "X-Sentry-Auth: " + dsn.auth_header(name), "User-Agent: " + name},
      .proxy = report_proxy_from_environment(),
      .trusted_ca_file = client->options_.trusted_ca_file,
  });
  return client;
}

ReportClient::ReportClient(ReportClientOptions options)
    : options_(std::move(options)), contexts_(system_contexts()) {
  if (auto image = find_own_image())
    own_image_ = std::make_unique<const OwnImage>(std::move(*image));
}

ReportClient::~ReportClient() { close(); }

bool ReportClient::is_enabled() const { return sender_ != nullptr; }

void ReportClient::configure_scope(const std::function<void(ReportScope&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(scope_);
}

// Not inlined: the stack attached to the event starts at its caller.
[[gnu::noinline]] void ReportClient::capture_message(std::string_view message,
                                                     std::string_view level,
                                                     const ReportScope& scope) {
  ReportScope layered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !sender_) return;
    layered = scope_.layered(scope);
  }
  json::Value event = build_message_event(MessageEvent{
      .event_id = new_event_id(),
      .timestamp = std::chrono::system_clock::now(),
      .level = level,
      .message = message,
      .release = options_.release,
      .environment = options_.environment,
      .scope = &layered,
  });
  json::Object& object = *event.as_object();
  // A message event carries the reporting thread's stack.
  object.set("threads",
             json::Object{{"values", json::Array{current_thread_record(1, own_image_.get())}}});
  // Only this binary's image: other libraries say nothing about our code and would tell
  // what else the user runs.
  json::Array images;
  if (own_image_) images.push_back(own_image_->debug_image());
  object.set("debug_meta", json::Object{{"images", std::move(images)}});
  object.set("contexts", contexts_);
  if (options_.before_send) event = options_.before_send(std::move(event));
  sender_->post(event_envelope(event, options_.dsn, std::chrono::system_clock::now()));
}

bool ReportClient::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return true;
    closed_ = true;
  }
  return sender_ ? sender_->close(options_.shutdown_timeout) : true;
}

}  // namespace quorvane_plugin_diagnostics
