// "clap.tail": the instance's tail in samples. Hosts may ask from the audio thread, so the
// lines go through the realtime log.
#include <string_view>

#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::tail_extension";

void rt_warn(std::string_view message) {
  zorv_log::rt::rt_log(zorv_log::Level::Warn, kTarget, "{}", message);
}

uint32_t CLAP_ABI tail_get(const clap_plugin_t* plugin) {
  return guarded(uint32_t{0}, [&]() -> uint32_t {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn("tail.get: missing plugin instance");
      return 0;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->tail == nullptr) {
      rt_warn("tail.get: plugin has no tail support");
      return 0;
    }
    return runtime->tail->tail_frames();
  });
}

}  // namespace

const clap_plugin_tail_t kTailExtension{&tail_get};

}  // namespace zorv_clap_adapter::abi
