// "clap.render": realtime or offline rendering. Only CLAP's modes 0 and 1 reach the instance.
#include <string_view>

#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::render_extension";

// The message is passed as an argument and not as the format, so braces in it would be printed as
// they stand.
void rt_warn(std::string_view message) {
  zorv_log::rt::rt_log(zorv_log::Level::Warn, kTarget, "{}", message);
}

std::string_view mode_text(RenderMode mode) {
  return mode == RenderMode::Realtime ? "Realtime" : "Offline";
}

// False also stands for a missing instance or one without render support, which the host cannot
// tell from a plug-in that has no such requirement; only the log shows the difference.
bool CLAP_ABI render_has_hard_realtime_requirement(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      rt_warn("render.has_hard_realtime_requirement: missing plugin instance");
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->render == nullptr) {
      rt_warn("render.has_hard_realtime_requirement: plugin has no render support");
      return false;
    }
    return runtime->render->has_hard_realtime_requirement();
  });
}

// Succeeds only when the plug-in itself accepts the mode. A refusal returns false, and its reason
// goes to the log.
bool CLAP_ABI render_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "render.set: missing plugin instance mode={}", mode);
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->render == nullptr) {
      ZLOG_WARN(kTarget, "render.set: plugin has no render support mode={}", mode);
      return false;
    }
    // Must stay ahead of the conversion below, which turns everything but offline into realtime: a
    // mode of 2 would otherwise reach the plug-in as Realtime and be reported as set.
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) {
      ZLOG_WARN(kTarget, "render.set: unsupported render mode={}", mode);
      return false;
    }
    const RenderMode wanted = mode == CLAP_RENDER_OFFLINE ? RenderMode::Offline : RenderMode::Realtime;
    auto result = runtime->render->set_render_mode(wanted);
    if (!result.ok()) {
      ZLOG_WARN(kTarget, "render.set: plugin rejected render mode {}: {}", mode_text(wanted),
                result.error());
      return false;
    }
    return true;
  });
}

}  // namespace

// The order is that of the CLAP record: the requirement query, then set.
const clap_plugin_render_t kRenderExtension{&render_has_hard_realtime_requirement, &render_set};

}  // namespace zorv_clap_adapter::abi
