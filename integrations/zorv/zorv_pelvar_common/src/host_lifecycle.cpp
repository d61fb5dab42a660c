/*
 * Keeps restart and latency-change requests from reaching LUNA when the plugin runs as VST3, while
 * process and callback requests still go to the wrapped lifecycle if there is one.
 * adapt_host_lifecycle chooses between this wrapper and the lifecycle it was given.
 */
#include "zorv_pelvar_common/host_lifecycle.h"

#include "zorv_log/log.h"

namespace zorv_pelvar_common {
namespace {

constexpr const char* kTarget = "zorv_pelvar_common::host_lifecycle";

}  // namespace

void LunaVst3Lifecycle::suppressed() {
  // exchange sets the flag and returns its old value, so only the first held-back request on this
  // object logs, whichever kind it is.
  if (logged_.exchange(true)) return;
  ZLOG_INFO(kTarget,
            "Suppressed a LUNA VST3 restart request to avoid a host assertion; latency, port "
            "layout, and settings requiring host reactivation remain pending until "
            "reactivation");
}

void LunaVst3Lifecycle::request_restart() { suppressed(); }

void LunaVst3Lifecycle::request_latency_change(uint32_t) { suppressed(); }

void LunaVst3Lifecycle::request_process() {
  if (inner_) inner_->request_process();
}

void LunaVst3Lifecycle::request_callback() {
  if (inner_) inner_->request_callback();
}

std::shared_ptr<zorv_clap_adapter::HostLifecycle> adapt_host_lifecycle(
    const zorv_clap_adapter::HostContext& context,
    std::shared_ptr<zorv_clap_adapter::HostLifecycle> lifecycle) {
  const bool luna = context.host().kind == zorv_host_context::HostKind::Luna;
  if (luna && context.format() == zorv_clap_adapter::PluginFormat::Vst3)
    return std::make_shared<LunaVst3Lifecycle>(std::move(lifecycle));
  return lifecycle;
}

}  // namespace zorv_pelvar_common
