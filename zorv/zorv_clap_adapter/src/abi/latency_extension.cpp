// "clap.latency": answered for every instance; one without a latency object reports zero,
// and says so once per process. Under a host that is not asked to restart for a latency
// change, the latency of the last change since the activation (qtractor_rules.h).
#include <atomic>
#include <string_view>

#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::latency_extension";

std::atomic<bool> g_zero_latency_warned{false};

uint32_t CLAP_ABI latency_get(const clap_plugin_t* plugin) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "latency.get: missing plugin instance");
      return 0;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->latency == nullptr) {
      if (!g_zero_latency_warned.exchange(true)) {
        ZLOG_WARN(kTarget, "latency.get: plugin has no latency support; returning zero latency");
      }
      return 0;
    }
    // A change the host was not asked to restart for is in force already.
    if (auto kept = s->host_lifecycle->kept_latency()) return *kept;
    return runtime->latency->latency_frames();
  });
}

}  // namespace

const clap_plugin_latency_t kLatencyExtension{&latency_get};

}  // namespace zorv_clap_adapter::abi
