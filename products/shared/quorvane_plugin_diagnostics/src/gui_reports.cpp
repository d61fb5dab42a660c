#include "quorvane_plugin_diagnostics/gui_reports.h"

#include <array>

#include "quorvane_plugin_diagnostics/client.h"
#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::gui_reports";
constexpr std::string_view kUnknown = "unknown";

constexpr std::array<std::string_view, 9> kAcceptedErrorKinds = {
    "Error",       "URIError",       "TypeError",      "EvalError",          "RangeError",
    "SyntaxError", "ReferenceError", "resource_error", "unhandled_rejection"};

struct PageIssueKind {
  std::string_view code;
  size_t slot;
  uint8_t limit;
};

PageIssueKind page_issue_kind(const PageIssue& issue) {
  switch (issue.index()) {
    case 0:
      return {"gui.frontend_error", 0, 5};
    case 1:
      return {"gui.page_load_timeout", 1, 1};
    default:
      return {"gui.page_load_delayed", 2, 1};
  }
}

// Line and column count only between 1 and 10,000,000.
std::optional<uint64_t> valid_position(const std::optional<uint64_t>& value) {
  if (value && *value >= 1 && *value <= 10'000'000) return value;
  return std::nullopt;
}

}  // namespace

std::string_view gui_failure_code(GuiFailureKind kind) {
  return kind == GuiFailureKind::creation_failed ? "gui.creation_failed"
                                                 : "gui.unsupported_host_threading";
}

std::string plugin_error_reason(const zorv_clap_adapter::PluginError& error) {
  return error.debug_text();
}

std::string_view normalized_error_kind(const std::optional<std::string>& kind) {
  if (!kind) return kUnknown;
  for (std::string_view accepted : kAcceptedErrorKinds) {
    if (*kind == accepted) return accepted;
  }
  return kUnknown;
}

std::optional<std::string> match_known_asset(std::string_view known_assets, std::string_view file) {
  if (file == "index.html") return std::string(file);
  while (!known_assets.empty()) {
    const size_t end = known_assets.find('\n');
    std::string_view line = known_assets.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == file) return std::string(file);
    if (end == std::string_view::npos) break;
    known_assets.remove_prefix(end + 1);
  }
  return std::nullopt;
}

void capture_error_message(ReportClient* client, std::string_view text, const ReportScope& scope) {
  if (client != nullptr) client->capture_message(text, "error", scope);
}

namespace gui_reports {

void apply_instance(ReportScope& scope, const DiagnosticsInstance& instance) {
  set_host_tags(scope, diagnostic_host_tags(instance.host_context));
  scope.set_extra("instance_id", instance.instance_id);
  scope.set_extra("diagnostic_session_id", instance.diagnostic_session_id);
}

}  // namespace gui_reports

void PluginDiagnostics::report_gui_failure(const DiagnosticsInstance& instance, GuiFailureKind kind,
                                           std::string_view stage,
                                           const zorv_clap_adapter::PluginError& reason) {
  const std::string_view code = gui_failure_code(kind);
  if (zorv_log::enabled(zorv_log::Level::Error, kTarget)) {
    ZLOG_ERROR(kTarget, "code={} stage={} instance={} diagnostic_session_id={} reason={}", code,
               stage, instance.instance_id, instance.diagnostic_session_id,
               plugin_error_reason(reason));
  }
  std::shared_ptr<ReportClient> client = permitted_client();
  if (!client) return;
  // Only a report that may be sent uses up its kind's one report per process.
  const auto bit = static_cast<uint8_t>(1u << static_cast<unsigned>(kind));
  if (gui_failures_reported_.fetch_or(bit) & bit) return;

  ReportScope scope;
  scope.set_tag("code", code);
  scope.set_tag("stage", stage);
  gui_reports::apply_instance(scope, instance);
  scope.fingerprint = {std::string(config_.product_id), std::string(code)};
  capture_error_message(client.get(), code, scope);
}

void PluginDiagnostics::report_page_issue(const DiagnosticsInstance& instance,
                                          const PageIssue& issue, PageStage stage,
                                          uint64_t elapsed_ms) {
  const PageIssueKind kind = page_issue_kind(issue);
  const auto* timeout = std::get_if<PageLoadTimeout>(&issue);
  const qelt::PageLoadState* page_load =
      timeout != nullptr && timeout->page_load ? &*timeout->page_load : nullptr;
  if (zorv_log::enabled(zorv_log::Level::Info, kTarget)) {
    ZLOG_INFO(kTarget,
              "code={} stage={} page_load={} instance={} diagnostic_session_id={} elapsed_ms={}",
              kind.code, page_stage_text(stage),
              page_load ? page_load_state_text(*page_load) : std::string_view("none"),
              instance.instance_id, instance.diagnostic_session_id, elapsed_ms);
  }
  std::shared_ptr<ReportClient> client = permitted_client();
  if (!client) return;
  std::atomic<uint8_t>& count = page_issue_counts_[kind.slot];
  uint8_t seen = count.load();
  do {
    if (seen >= kind.limit) return;
  } while (!count.compare_exchange_weak(seen, static_cast<uint8_t>(seen + 1)));

  std::string_view error_kind = kUnknown;
  std::optional<std::string> asset;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
  if (const auto* error = std::get_if<FrontendError>(&issue)) {
    error_kind = normalized_error_kind(error->kind);
    if (error->file) asset = match_known_asset(config_.known_script_assets, *error->file);
    line = valid_position(error->line);
    column = valid_position(error->column);
  }

  ReportScope scope;
  scope.set_tag("code", kind.code);
  scope.set_tag("stage", page_stage_text(stage));
  scope.set_tag("error.kind", error_kind);
  if (page_load) scope.set_tag("webview.page_load", page_load_state_text(*page_load));
  gui_reports::apply_instance(scope, instance);
  scope.set_extra("elapsed_ms", elapsed_ms);
  // The page's own file names are sent only when they are ours: anything else could be a
  // path of the user's.
  if (asset) {
    scope.set_extra("asset", *asset);
    if (line) scope.set_extra("line", *line);
    if (column) scope.set_extra("column", *column);
  }
  const auto position_text = [&](const std::optional<uint64_t>& value) {
    return asset && value ? std::to_string(*value) : std::string(kUnknown);
  };
  scope.fingerprint = {
      std::string(config_.product_id),       std::string(kind.code), std::string(error_kind),
      asset.value_or(std::string(kUnknown)), position_text(line),    position_text(column)};
  capture_error_message(client.get(), kind.code, scope);
}

}  // namespace quorvane_plugin_diagnostics
