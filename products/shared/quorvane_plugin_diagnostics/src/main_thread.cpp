// The plug-in main thread: which thread the entry was attached to, and hosts that call from
// another one.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/thread_id.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::client";
constexpr std::string_view kAttachMismatch = "clap.main_thread_attach_mismatch";
constexpr std::string_view kDetachMismatch = "clap.main_thread_detach_mismatch";
constexpr std::string_view kDetachWithoutAttach = "clap.main_thread_detach_without_attach";
constexpr std::string_view kViolation = "clap.main_thread_violation";
constexpr std::string_view kAttachApi = "entry.attach_main_thread";
constexpr std::string_view kDetachApi = "entry.detach_main_thread";

}  // namespace

PluginDiagnostics::MainThreadIssue PluginDiagnostics::thread_mismatch(std::string_view verb,
                                                                      std::string_view code,
                                                                      std::string_view api,
                                                                      uint64_t expected,
                                                                      uint64_t current) const {
  return MainThreadIssue{
      .message = fmt::format("{} plugin main thread was {} from a different thread: expected={}, "
                             "current={}",
                             config_.product_name, verb, base::thread_id_text(expected),
                             base::thread_id_text(current)),
      .code = code,
      .api = api,
      .current_thread = current,
      .expected_thread = expected,
  };
}

bool PluginDiagnostics::latest_instance_is_validation_host() {
  auto state = lock_state();
  return state && (*state)->validation_host;
}

void PluginDiagnostics::attach_main_thread() {
  // Validators and scanners drive plug-ins from any thread on purpose: nothing is tracked.
  if (latest_instance_is_validation_host()) return;
  const uint64_t current = base::current_thread_number();
  auto locked = lock_main_thread();
  if (!locked) return;
  MainThreadState& main_thread = **locked;
  if (!main_thread.main_thread) {
    main_thread.main_thread = current;
    main_thread.attach_count = 1;
    ZLOG_INFO(kTarget, "{} plugin main thread attached thread_id={}", config_.product_name,
              base::thread_id_text(current));
    return;
  }
  if (main_thread.attach_count < std::numeric_limits<uint64_t>::max()) ++main_thread.attach_count;
  if (*main_thread.main_thread == current) {
    ZLOG_DEBUG(kTarget, "{} plugin main thread attached again thread_id={} attach_count={}",
               config_.product_name, base::thread_id_text(current), main_thread.attach_count);
    return;
  }
  report_main_thread_issue(main_thread, thread_mismatch("attached", kAttachMismatch, kAttachApi,
                                                        *main_thread.main_thread, current));
}

void PluginDiagnostics::detach_main_thread() {
  if (latest_instance_is_validation_host()) return;
  const uint64_t current = base::current_thread_number();
  auto locked = lock_main_thread();
  if (!locked) return;
  MainThreadState& main_thread = **locked;
  if (!main_thread.main_thread) {
    report_main_thread_issue(
        main_thread,
        MainThreadIssue{
            .message = fmt::format("{} plugin main thread was detached before attach: current={}",
                                   config_.product_name, base::thread_id_text(current)),
            .code = kDetachWithoutAttach,
            .api = kDetachApi,
            .current_thread = current,
        });
    return;
  }
  const uint64_t expected = *main_thread.main_thread;
  if (main_thread.attach_count <= 1) main_thread.main_thread.reset();
  if (main_thread.attach_count > 0) --main_thread.attach_count;
  if (expected == current) {
    ZLOG_INFO(kTarget, "{} plugin main thread detached thread_id={} attach_count={}",
              config_.product_name, base::thread_id_text(current), main_thread.attach_count);
    return;
  }
  report_main_thread_issue(
      main_thread, thread_mismatch("detached", kDetachMismatch, kDetachApi, expected, current));
}

void PluginDiagnostics::reset_main_thread_state() {
  auto main_thread = main_thread_.lock();
  if (main_thread_.is_poisoned()) return;  // without a line of its own
  *main_thread = MainThreadState{};
}

std::optional<base::PoisonGuard<PluginDiagnostics::MainThreadState>>
PluginDiagnostics::lock_main_thread() {
  auto main_thread = main_thread_.lock();
  if (main_thread_.is_poisoned()) {
    ZLOG_ERROR(kTarget, "{} main thread diagnostics state mutex poisoned", config_.product_name);
    return std::nullopt;
  }
  return main_thread;
}

std::optional<std::string> PluginDiagnostics::report_main_thread_violation(
    std::string_view api, const zorv_host_context::HostContext& host_context) {
  const uint64_t current = base::current_thread_number();
  auto locked = lock_main_thread();
  if (!locked) return std::nullopt;
  MainThreadState& main_thread = **locked;
  if (!main_thread.main_thread || *main_thread.main_thread == current) return std::nullopt;
  const uint64_t expected = *main_thread.main_thread;
  std::string message = fmt::format(
      "Host is misbehaving: {} GUI main-thread API '{}' was called from a non-main thread: "
      "expected={}, current={}",
      config_.product_name, api, base::thread_id_text(expected), base::thread_id_text(current));
  report_main_thread_issue(main_thread, MainThreadIssue{
                                            .message = message,
                                            .code = kViolation,
                                            .api = api,
                                            .current_thread = current,
                                            .expected_thread = expected,
                                            .host_tags = diagnostic_host_tags(host_context),
                                        });
  return message;
}

void PluginDiagnostics::report_main_thread_issue(MainThreadState& main_thread,
                                                 MainThreadIssue issue) {
  auto& codes = main_thread.reported_codes;
  if (std::find(codes.begin(), codes.end(), issue.code) != codes.end()) return;
  codes.emplace_back(issue.code);
  ZLOG_ERROR(kTarget, "{}", issue.message);

  // The state lock comes after the main-thread lock, the one order in which both are held.
  // These reports go out whatever the latest instance's host is, as long as a client runs.
  std::shared_ptr<ReportClient> client;
  {
    auto state = state_.lock();
    if (!state_.is_poisoned()) {
      client = state->client;
      if (!issue.host_tags && state->host_context)
        issue.host_tags = diagnostic_host_tags(*state->host_context);
    }
  }
  if (!client) return;
  ReportScope scope;
  scope.set_tag("code", issue.code);
  scope.set_tag("api", issue.api);
  if (issue.host_tags) set_host_tags(scope, *issue.host_tags);
  scope.fingerprint = {std::string(config_.product_id), std::string(issue.code)};
  scope.set_extra("current_thread_id", base::thread_id_text(issue.current_thread));
  scope.set_extra("expected_thread_id", issue.expected_thread
                                            ? base::thread_id_text(*issue.expected_thread)
                                            : std::string("unset"));
  capture_error_message(client.get(), issue.message, scope);
}

}  // namespace quorvane_plugin_diagnostics
