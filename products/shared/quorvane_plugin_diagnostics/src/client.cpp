#include "quorvane_plugin_diagnostics/client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <limits>

#include "quorvane_plugin_diagnostics/dsn.h"
#include "quorvane_plugin_diagnostics/scrub.h"
#include "quorvane_plugin_diagnostics/session_id.h"
#include "zorv_log/level_filter.h"
#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::client";
constexpr std::string_view kGuiReportsTarget = "quorvane_plugin_diagnostics::gui_reports";
constexpr std::string_view kStackName = "zorv";

uint64_t saturating_increment(uint64_t value) {
  return value == std::numeric_limits<uint64_t>::max() ? value : value + 1;
}

}  // namespace

PluginDiagnostics BRIMLET_DIAGNOSTICS(brimlet_diagnostics_config());

PluginDiagnostics::PluginDiagnostics(const DiagnosticsProductConfig& config) : config_(config) {}

PluginDiagnostics::~PluginDiagnostics() {
  std::shared_ptr<ReportClient> client = std::move(state_.lock()->client);
  if (client) client->close();
}

const std::string& PluginDiagnostics::session_id() {
  std::call_once(session_once_,
                 [&] { session_id_ = new_diagnostic_session_id(config_.session_prefix); });
  return session_id_;
}

void PluginDiagnostics::set_trusted_ca_file_for_testing(std::string path) {
  state_.lock()->trusted_ca_file = std::move(path);
}

void PluginDiagnostics::retain_instance(const zorv_host_context::HostContext& host_context,
                                        bool opted_out) {
  std::shared_ptr<ReportClient> to_close;
  {
    auto locked = lock_state();
    if (!locked) return;
    DiagnosticsState& state = **locked;
    state.validation_host = host_context.is_validation_or_scan_host();
    state.host_context = host_context;
    if (state.live_instances == 0) {
      state.session_epoch = saturating_increment(state.session_epoch);
      if (zorv_log::enabled(zorv_log::Level::Info, kTarget)) {
        const DiagnosticHostTags tags = diagnostic_host_tags(host_context);
        ZLOG_INFO(kTarget,
                  "{} session_header product={} stack={} plugin_version={} host={} host_version={} "
                  "plugin_format={} target_os={} target_arch={} os_version={} "
                  "diagnostic_session_id={} session_epoch={}",
                  config_.product_name, config_.product_id, kStackName, config_.version,
                  tags.host_name, tags.host_version, tags.plugin_format, tags.os_name, tags.os_arch,
                  tags.os_version, session_id(), state.session_epoch);
      }
    }
    state.live_instances = saturating_increment(state.live_instances);
    state.opted_out = opted_out;
    to_close = sync_report_client(state);
  }
  finish_stop(std::move(to_close));
}

void PluginDiagnostics::release_instance() {
  std::shared_ptr<ReportClient> to_close;
  {
    auto locked = lock_state();
    if (!locked) return;
    DiagnosticsState& state = **locked;
    if (state.live_instances == 0) {
      ZLOG_ERROR(kTarget, "{} Sentry diagnostics instance count underflow", config_.product_name);
      return;
    }
    --state.live_instances;
    if (state.live_instances == 0) {
      state.host_context.reset();
      if (zorv_log::enabled(zorv_log::Level::Info, kTarget)) {
        ZLOG_INFO(kTarget, "{} session_end status=normal diagnostic_session_id={} session_epoch={}",
                  config_.product_name, session_id(), state.session_epoch);
      }
    }
    to_close = sync_report_client(state);
  }
  finish_stop(std::move(to_close));
}

void PluginDiagnostics::apply_consent(bool opted_out) {
  std::shared_ptr<ReportClient> to_close;
  {
    auto locked = lock_state();
    if (!locked) return;
    DiagnosticsState& state = **locked;
    state.opted_out = opted_out;
    to_close = sync_report_client(state);
  }
  finish_stop(std::move(to_close));
}

DiagnosticsInstance PluginDiagnostics::instance(
    const zorv_host_context::HostContext& host_context) {
  DiagnosticsInstance record{
      .instance_id = next_instance_id_.fetch_add(1, std::memory_order_relaxed),
      .plugin_version = std::string(config_.version),
      .diagnostic_session_id = session_id(),
      .host_tags = diagnostic_host_tags(host_context),
      .host_context = host_context,
  };
  ZLOG_INFO(kGuiReportsTarget,
            "code=instance.created instance={} diagnostic_session_id={} host={} format={} "
            "plugin_version={}",
            record.instance_id, record.diagnostic_session_id, record.host_tags.host_name,
            record.host_tags.plugin_format, record.plugin_version);
  return record;
}

std::optional<base::PoisonGuard<PluginDiagnostics::DiagnosticsState>>
PluginDiagnostics::lock_state() {
  auto state = state_.lock();
  if (state_.is_poisoned()) {
    ZLOG_ERROR(kTarget, "{} Sentry state mutex poisoned", config_.product_name);
    return std::nullopt;
  }
  return state;
}

bool PluginDiagnostics::report_permission() { return permitted_client() == nullptr; }

std::shared_ptr<ReportClient> PluginDiagnostics::permitted_client() {
  auto state = lock_state();
  if (!state || !(*state)->client || (*state)->opted_out || (*state)->validation_host)
    return nullptr;
  return (*state)->client;
}

std::string PluginDiagnostics::effective_endpoint() const {
  if (const char* value = std::getenv(std::string(config_.endpoint_variable).c_str())) return value;
  return std::string(config_.endpoint);
}

std::shared_ptr<ReportClient> PluginDiagnostics::sync_report_client(DiagnosticsState& state) {
  if (state.opted_out || state.live_instances == 0) return std::move(state.client);
  if (state.client) return nullptr;
  if (diagnostics_disabled_by_environment(config_.kill_switch_variable, config_.product_name,
                                          state.validation_host))
    return nullptr;

  const std::string endpoint = effective_endpoint();
  if (endpoint.empty()) {
    // Reporting was not configured for this build; say so once, not at every instance.
    if (!endpoint_absence_logged_.exchange(true))
      ZLOG_INFO(kTarget, "{} Sentry DSN is not configured", config_.product_name);
    return nullptr;
  }
  std::optional<Dsn> dsn = parse_dsn(endpoint);
  if (!dsn) {
    ZLOG_ERROR(kTarget, "{} Sentry DSN is invalid", config_.product_name);
    return nullptr;
  }

  std::shared_ptr<ReportClient> client = ReportClient::init(ReportClientOptions{
      .dsn = std::move(*dsn),
      .release = fmt::format("{}@{}", config_.release_slug, config_.version),
      .environment = "production",
      .before_send = scrub_report_event,
      .shutdown_timeout = kCloseReportClientLimit,
      .trusted_ca_file = state.trusted_ca_file,
  });
  if (client->is_enabled()) {
    std::optional<DiagnosticHostTags> tags;
    if (state.host_context) tags = diagnostic_host_tags(*state.host_context);
    configure_report_scope(*client, *this, state.session_epoch, tags);
    ZLOG_INFO(kTarget, "{} Sentry diagnostics enabled", config_.product_name);
  }
  state.client = std::move(client);
  return nullptr;
}

void PluginDiagnostics::finish_stop(std::shared_ptr<ReportClient> client) {
  if (!client) return;
  close_report_client(std::move(client), config_.product_name);
  ZLOG_INFO(kTarget, "{} Sentry diagnostics disabled", config_.product_name);
}

bool diagnostics_disabled_by_environment(std::string_view variable, std::string_view product_name,
                                         bool validation_host) {
  std::optional<std::string_view> value;
  if (const char* raw = std::getenv(std::string(variable).c_str())) {
    value = raw;
    if (!zorv_log::is_valid_utf8(*value)) {
      ZLOG_ERROR(kTarget, "{} environment variable {} is not valid Unicode", product_name,
                 variable);
      value.reset();
    }
  }
  return validation_host || value == "0";
}

void close_report_client(std::shared_ptr<ReportClient> client, std::string_view product_name) {
  try {
    if (!client->close())
      ZLOG_WARN(kTarget, "{} Sentry diagnostics did not finish shutting down in time",
                product_name);
  } catch (...) {
    ZLOG_ERROR(kTarget, "{} Sentry diagnostics shutdown panicked", product_name);
  }
  client.reset();
}

void set_host_tags(ReportScope& scope, const DiagnosticHostTags& tags) {
  scope.set_tag("host.name", tags.host_name);
  scope.set_tag("host.version", tags.host_version);
  scope.set_tag("plugin.format", tags.plugin_format);
  scope.set_tag("os.name", tags.os_name);
  scope.set_tag("os.version", tags.os_version);
  scope.set_tag("os.arch", tags.os_arch);
}

void configure_report_scope(ReportClient& client, PluginDiagnostics& diagnostics, uint64_t epoch,
                            const std::optional<DiagnosticHostTags>& host_tags) {
  if (!client.is_enabled()) return;
  const std::string session = diagnostics.session_id();
  client.configure_scope([&](ReportScope& scope) {
    scope.set_tag("product", diagnostics.config().product_id);
    scope.set_tag("stack", kStackName);
    scope.set_extra("diagnostic_session_id", session);
    scope.set_extra("session_epoch", epoch);
    if (host_tags) set_host_tags(scope, *host_tags);
  });
}

}  // namespace quorvane_plugin_diagnostics
