// "clap.timer-support" and "clap.posix-fd-support" of the plug-in: the host's timer and
// descriptor callbacks, which turn the GUI thread's loop through the instance's pump.
#include <string_view>

#include "base/main_thread.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::loop_pump_extensions";

// The instance's pump when the call is acceptable; the callback name goes into the lines.
std::shared_ptr<host_proxy::HostLoopPump> pump_for(const clap_plugin_t* plugin,
                                                   std::string_view callback) {
  PluginInstanceState* s = instance_state(plugin);
  if (s == nullptr) {
    ZLOG_WARN(kTarget, "{}: missing plugin instance", callback);
    return nullptr;
  }
  // The loop belongs to the main thread; a turn anywhere else would race with it.
  if (!base::is_main_thread()) {
    ZLOG_WARN(kTarget, "{}: called off the main thread", callback);
    return nullptr;
  }
  return s->loop_pump;
}

void CLAP_ABI on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
  guarded_void([&] {
    if (auto pump = pump_for(plugin, "timer_support.on_timer")) pump->on_timer(timer_id);
  });
}

void CLAP_ABI on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
  guarded_void([&] {
    if (auto pump = pump_for(plugin, "posix_fd_support.on_fd")) pump->on_fd(fd);
  });
}

}  // namespace

const clap_plugin_timer_support_t kTimerSupportExtension{&on_timer};
const clap_plugin_posix_fd_support_t kPosixFdSupportExtension{&on_fd};

}  // namespace zorv_clap_adapter::abi
