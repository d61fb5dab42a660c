// The process-wide error-reporting object: counts live plug-in instances, keeps the user's
// consent, runs the error-report client exactly while an instance lives with consent outside
// validation hosts, hands each instance its diagnostics record, writes the session lines,
// watches the plug-in main thread and sends GUI-failure, page-issue and main-thread reports.
// Any thread. Lock order: the main-thread lock before the state lock, never the other way.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_plugin_diagnostics/gui_reports.h"
#include "quorvane_plugin_diagnostics/host_tags.h"
#include "quorvane_plugin_diagnostics/page_issue.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "quorvane_plugin_diagnostics/report_client.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_core_device/gui_main_thread_violation.h"
#include "zorv_host_context/context.h"

namespace quorvane_plugin_diagnostics {

class PluginDiagnostics final : public zorv_core_device::MainThreadViolationReporter {
 public:
  explicit PluginDiagnostics(const DiagnosticsProductConfig& config);
  // Closes a client still running (a host that ends without destroying its instances).
  ~PluginDiagnostics();
  PluginDiagnostics(const PluginDiagnostics&) = delete;
  PluginDiagnostics& operator=(const PluginDiagnostics&) = delete;

  const DiagnosticsProductConfig& config() const { return config_; }
  // The diagnostic session id, made on first use and kept for the object's life.
  const std::string& session_id();

  // --- Instances and consent ---
  // Counts one live instance; its host context, validation status and opt-out flag become
  // the current ones; starts or stops the client.
  void retain_instance(const zorv_host_context::HostContext& host_context, bool opted_out);
  // Uncounts one live instance (an extra release is logged and ignored); starts or stops
  // the client.
  void release_instance();
  // Records the user's latest choice; starts or stops the client.
  void apply_consent(bool opted_out);
  // The next instance id (from 1, never reused) and the instance's record; logs
  // "code=instance.created ...".
  DiagnosticsInstance instance(const zorv_host_context::HostContext& host_context);
  // Reads the other way round from its name: true means reports must NOT be sent (broken
  // state lock, no client, opted out, or the latest instance runs in a validation or scanning
  // host); false means they may be sent.
  bool report_permission();

  // --- Plug-in main thread ---
  void attach_main_thread();
  void detach_main_thread();
  // Forgets the recorded thread, the count and which codes were reported.
  void reset_main_thread_state();
  // The violation message (logged and reported once per process) when the calling thread
  // is not the recorded main thread; none otherwise or with no thread recorded.
  std::optional<std::string> report_main_thread_violation(
      std::string_view api, const zorv_host_context::HostContext& host_context) override;

  // --- Reports ---
  // Sent at most once per kind per process, and only while reports may be sent.
  void report_gui_failure(const DiagnosticsInstance& instance, GuiFailureKind kind,
                          std::string_view stage, const zorv_clap_adapter::PluginError& reason);
  // Sent within the per-process limit of the issue's kind, only while reports may be sent.
  void report_page_issue(const DiagnosticsInstance& instance, const PageIssue& issue,
                         PageStage stage, uint64_t elapsed_ms);

  // Tests only: clients started from now on trust this CA file instead of the system's
  // roots, so that a test's own HTTPS server can receive reports.
  void set_trusted_ca_file_for_testing(std::string path);

 private:
  struct DiagnosticsState {
    std::optional<zorv_host_context::HostContext> host_context;
    std::shared_ptr<ReportClient> client;
    uint64_t live_instances = 0;
    uint64_t session_epoch = 0;
    bool opted_out = true;
    bool validation_host = false;
    std::optional<std::string> trusted_ca_file;
  };
  struct MainThreadState {
    std::vector<std::string> reported_codes;
    std::optional<uint64_t> main_thread;
    uint64_t attach_count = 0;
  };
  struct MainThreadIssue {
    std::string message;
    std::string_view code;
    std::string_view api;
    uint64_t current_thread = 0;
    std::optional<uint64_t> expected_thread;
    std::optional<DiagnosticHostTags> host_tags;
  };

  // The locks; none, after the broken lock's Error line, when an earlier holder failed.
  std::optional<base::PoisonGuard<DiagnosticsState>> lock_state();
  std::optional<base::PoisonGuard<MainThreadState>> lock_main_thread();
  // The start/stop rule, with the state lock held. A client that has to stop is taken out
  // of the state and given back: the caller closes it after releasing the lock, so no
  // other diagnostics call waits behind the close.
  std::shared_ptr<ReportClient> sync_report_client(DiagnosticsState& state);
  // Closes a client taken out by sync_report_client; no lock held.
  void finish_stop(std::shared_ptr<ReportClient> client);
  // The endpoint in effect: the override variable when set, else the built-in one.
  std::string effective_endpoint() const;
  // The running client when reports may be sent, for the GUI and page reports.
  std::shared_ptr<ReportClient> permitted_client();
  // The validation flag for attach and detach; false when the state lock is broken.
  bool latest_instance_is_validation_host();
  // An attach or detach ("attached", "detached") from another thread than the recorded one.
  MainThreadIssue thread_mismatch(std::string_view verb, std::string_view code,
                                  std::string_view api, uint64_t expected, uint64_t current) const;
  void report_main_thread_issue(MainThreadState& main_thread, MainThreadIssue issue);

  const DiagnosticsProductConfig config_;
  std::once_flag session_once_;
  std::string session_id_;
  base::PoisonMutex<DiagnosticsState> state_;
  base::PoisonMutex<MainThreadState> main_thread_;
  std::atomic<uint64_t> next_instance_id_{1};
  std::atomic<uint8_t> gui_failures_reported_{0};
  std::array<std::atomic<uint8_t>, 3> page_issue_counts_{};
  std::atomic<bool> endpoint_absence_logged_{false};
};

// The process's diagnostics, with Brimlet Pro's constants.
extern PluginDiagnostics BRIMLET_DIAGNOSTICS;

// The kill switch: true for a validation host, or when the variable holds exactly "0". A
// value that is not UTF-8 is logged and counts as unset.
bool diagnostics_disabled_by_environment(std::string_view variable, std::string_view product_name,
                                         bool validation_host);

// How long closing the client waits for queued reports to be sent, also when an upload is
// still looking up its server's name or connecting.
inline constexpr std::chrono::milliseconds kCloseReportClientLimit{200};

// Closes `client`, waiting at most its shutdown timeout; a late or failed close is logged.
void close_report_client(std::shared_ptr<ReportClient> client, std::string_view product_name);

// The process-wide scope: tags "product" and "stack", extras "diagnostic_session_id" and
// "session_epoch", and the six host tags when given. Only on an enabled client.
void configure_report_scope(ReportClient& client, PluginDiagnostics& diagnostics, uint64_t epoch,
                            const std::optional<DiagnosticHostTags>& host_tags);

// The host tags as the report tags "host.name" ... "os.arch".
void set_host_tags(ReportScope& scope, const DiagnosticHostTags& tags);

}  // namespace quorvane_plugin_diagnostics
