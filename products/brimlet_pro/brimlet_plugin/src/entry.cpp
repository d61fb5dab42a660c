#include "brimlet_plugin/entry.h"

#include <chrono>

#include "brimlet_plugin/factory.h"
#include "pelvar_worker_pool/pool.h"
#include "process_launch/program_output.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "zorv_qelt_gui/gui_runtime_handle.h"
#include "zorv_qelt_gui/system_web_backend.h"

#ifndef BRIMLET_DEV_LOG_DIR
#define BRIMLET_DEV_LOG_DIR ""
#endif

namespace brimlet_plugin {

namespace {

// How long the last deinit waits for device jobs still running (a save waiting for another
// process's lock, a slow system tool asked for the support file) before it stops the programs
// they wait for.
constexpr std::chrono::seconds kJobsAtUnload{2};

constexpr zorv_clap_adapter::PluginLogConfig kLogConfig{
    zorv_clap_adapter::LogLocationMode::Standard, BRIMLET_DEV_LOG_DIR, "Brimlet Pro",
    BRIMLET_DEV_LOG_DIR};

}  // namespace

const zorv_clap_adapter::PluginLogConfig& brimlet_log_config() { return kLogConfig; }

const zorv_clap_adapter::PluginLogConfig* BrimletPluginEntry::log_config() const {
  return &kLogConfig;
}

zorv_clap_adapter::PluginStatus BrimletPluginEntry::init(const std::optional<std::string>&) {
  quorvane_plugin_diagnostics::BRIMLET_DIAGNOSTICS.reset_main_thread_state();
  // A last deinit before this one may have stopped the jobs' programs, in code that stayed
  // loaded: the new instances' jobs start theirs again.
  process_launch::allow_programs_again();
  return base::Unit{};
}

// The editors go before their editor hosts, so that each one ends its own host's link. Then
// the device jobs: the code must not be unloaded under a worker. Once their programs were
// stopped, none starts any more, so a job that would start its next one ends instead.
zorv_clap_adapter::EntryDeinitOutcome BrimletPluginEntry::deinit() {
  zorv_qelt_gui::drop_runtimes_left_on_this_thread();
  zorv_qelt_gui::end_system_web_backends();
  return {pelvar_worker_pool::settle_jobs(kJobsAtUnload,
                                          [] { process_launch::stop_waited_programs(); })};
}

void BrimletPluginEntry::attach_main_thread() {
  quorvane_plugin_diagnostics::BRIMLET_DIAGNOSTICS.attach_main_thread();
}

void BrimletPluginEntry::detach_main_thread() {
  quorvane_plugin_diagnostics::BRIMLET_DIAGNOSTICS.detach_main_thread();
}

zorv_clap_adapter::PluginFactory* BrimletPluginEntry::plugin_factory() {
  return &brimlet_plugin_factory();
}

}  // namespace brimlet_plugin
