// "clap.gui": the host's editor callbacks, forwarded to the instance's GUI object. The
// main-thread callbacks run under the GUI callback guard (one at a time, on the GUI
// thread that the first accepted one fixed); the queries run on any thread.
#include <string_view>

#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/gui_window.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::gui_extension";

// Frees the instance when a destroy left that to this callback.
struct GuiCallbackRelease {
  PluginInstanceState* state;
  ~GuiCallbackRelease() {
    if (state->gui_callback_busy.clear()) finish_destroy(state);
  }
};

// The GUI callback guard: runs `body(main-thread view)` or answers `neutral`.
template <class R, class Body>
R with_gui_guard(const clap_plugin_t* plugin, std::string_view name, R neutral, Body&& body) {
  PluginInstanceState* s = instance_state(plugin);
  if (s == nullptr) {
    ZLOG_WARN(kTarget, "gui.{}: missing plugin instance", name);
    return neutral;
  }
  if (!s->gui_callback_busy.try_set()) {
    ZLOG_ERROR(kTarget, "rejecting reentrant or concurrent CLAP GUI callback: {}", name);
    return neutral;
  }
  GuiCallbackRelease release{s};
  const PluginRuntime* runtime = s->runtime();
  if (runtime == nullptr || runtime->gui == nullptr) {
    ZLOG_DEBUG(kTarget, "gui.{}: plugin has no GUI", name);
    return neutral;
  }
  std::shared_ptr<PluginGuiExtension> gui = runtime->gui;
  if (!s->gui_thread.claim_or_check(name)) return neutral;
  std::shared_ptr<PluginGuiMainThreadExtension> view = gui->main_thread();
  if (view == nullptr) return neutral;
  return body(*s, *view);
}

std::shared_ptr<PluginGuiQueryExtension> query_view(const clap_plugin_t* plugin) {
  PluginInstanceState* s = instance_state(plugin);
  if (s == nullptr) {
    ZLOG_WARN(kTarget, "gui.query: missing plugin instance");
    return nullptr;
  }
  const PluginRuntime* runtime = s->runtime();
  if (runtime == nullptr || runtime->gui == nullptr) {
    ZLOG_DEBUG(kTarget, "gui.query: plugin has no GUI");
    return nullptr;
  }
  return runtime->gui->query();
}

void rt_line(zorv_log::Level level, std::string_view message) {
  zorv_log::rt::rt_log(level, kTarget, "{}", message);
}

bool CLAP_ABI gui_is_api_supported(const clap_plugin_t* plugin, const char* api, bool floating) {
  return guarded(false, [&] {
    PluginInstanceState* s = instance_state(plugin);
    if (s == nullptr) {
      ZLOG_WARN(kTarget, "gui.is_api_supported: missing plugin instance");
      return false;
    }
    const PluginRuntime* runtime = s->runtime();
    if (runtime == nullptr || runtime->gui == nullptr) {
      ZLOG_DEBUG(kTarget, "gui.is_api_supported: plugin has no GUI");
      return false;
    }
    std::optional<GuiApi> parsed = parse_gui_api(api);
    if (!parsed) {
      rt_line(zorv_log::Level::Warn, "gui.is_api_supported: invalid API pointer");
      return false;
    }
    auto view = runtime->gui->api_support();
    return view != nullptr && view->is_api_supported(*parsed, floating);
  });
}

bool CLAP_ABI gui_get_preferred_api(const clap_plugin_t* plugin, const char** api,
                                    bool* floating) {
  return guarded(false, [&] {
    if (api == nullptr || floating == nullptr) {
      ZLOG_WARN(kTarget,
                "gui.get_preferred_api: invalid output pointers api_is_null={} floating_is_null={}",
                api == nullptr, floating == nullptr);
      return false;
    }
    auto view = query_view(plugin);
    if (view == nullptr) return false;
    auto preferred = view->preferred_api();
    if (!preferred) {
      ZLOG_DEBUG(kTarget, "gui.get_preferred_api: plugin has no preferred API");
      return false;
    }
    *api = gui_api_name(preferred->first);
    *floating = preferred->second;
    return true;
  });
}

bool CLAP_ABI gui_create(const clap_plugin_t* plugin, const char* api, bool floating) {
  return guarded(false, [&] {
    return with_gui_guard(plugin, "create", false,
                          [&](PluginInstanceState&, PluginGuiMainThreadExtension& gui) {
                            std::optional<GuiApi> parsed = parse_gui_api(api);
                            if (!parsed) {
                              ZLOG_WARN(kTarget, "gui.create: invalid API pointer");
                              return false;
                            }
                            auto result = gui.create(*parsed, floating);
                            if (!result.ok()) {
                              ZLOG_WARN(kTarget, "gui.create: plugin create failed: {}",
                                        result.error());
                              return false;
                            }
                            return true;
                          });
  });
}

void CLAP_ABI gui_destroy(const clap_plugin_t* plugin) {
  guarded_void([&] {
    with_gui_guard(plugin, "destroy", false,
                   [&](PluginInstanceState& s, PluginGuiMainThreadExtension& gui) {
                     gui.destroy();
                     s.gui_thread.forget();
                     return true;
                   });
  });
}

// The main-thread callbacks whose only work is one call and a failure line.
template <class Call>
bool simple_call(const clap_plugin_t* plugin, std::string_view name, Call&& call) {
  return with_gui_guard(plugin, name, false,
                        [&](PluginInstanceState&, PluginGuiMainThreadExtension& gui) {
                          PluginStatus result = call(gui);
                          if (!result.ok()) {
                            ZLOG_WARN(kTarget, "gui.{}: plugin {} failed: {}", name, name,
                                      result.error());
                            return false;
                          }
                          return true;
                        });
}

bool CLAP_ABI gui_set_scale(const clap_plugin_t* plugin, double scale) {
  return guarded(false, [&] {
    return simple_call(plugin, "set_scale",
                       [&](PluginGuiMainThreadExtension& gui) { return gui.set_scale(scale); });
  });
}

bool CLAP_ABI gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  return guarded(false, [&] {
    if (width == nullptr || height == nullptr) {
      ZLOG_WARN(kTarget, "gui.get_size: invalid output pointers width_is_null={} height_is_null={}",
                width == nullptr, height == nullptr);
      return false;
    }
    auto view = query_view(plugin);
    if (view == nullptr) return false;
    auto size = view->get_size();
    if (!size.ok()) {
      ZLOG_WARN(kTarget, "gui.get_size: plugin get_size failed: {}", size.error());
      return false;
    }
    *width = size->width;
    *height = size->height;
    return true;
  });
}

bool CLAP_ABI gui_can_resize(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    auto view = query_view(plugin);
    return view != nullptr && view->can_resize();
  });
}

bool CLAP_ABI gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
  return guarded(false, [&] {
    if (hints == nullptr) {
      ZLOG_WARN(kTarget, "gui.get_resize_hints: null output pointer");
      return false;
    }
    auto view = query_view(plugin);
    if (view == nullptr) return false;
    auto got = view->resize_hints();
    if (!got) {
      ZLOG_DEBUG(kTarget, "gui.get_resize_hints: plugin has no resize hints");
      return false;
    }
    hints->can_resize_horizontally = got->can_resize_horizontally;
    hints->can_resize_vertically = got->can_resize_vertically;
    hints->preserve_aspect_ratio = got->preserve_aspect_ratio;
    hints->aspect_ratio_width = got->aspect_ratio_width;
    hints->aspect_ratio_height = got->aspect_ratio_height;
    return true;
  });
}

bool CLAP_ABI gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  return guarded(false, [&] {
    if (width == nullptr || height == nullptr) {
      ZLOG_WARN(kTarget,
                "gui.adjust_size: invalid size pointers width_is_null={} height_is_null={}",
                width == nullptr, height == nullptr);
      return false;
    }
    auto view = query_view(plugin);
    if (view == nullptr) return false;
    auto adjusted = view->adjust_size(GuiSize{*width, *height});
    if (!adjusted.ok()) {
      ZLOG_WARN(kTarget, "gui.adjust_size: plugin adjust_size failed: {}", adjusted.error());
      return false;
    }
    *width = adjusted->width;
    *height = adjusted->height;
    return true;
  });
}

bool CLAP_ABI gui_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
  return guarded(false, [&] {
    return simple_call(plugin, "set_size", [&](PluginGuiMainThreadExtension& gui) {
      return gui.set_size(GuiSize{width, height});
    });
  });
}

bool CLAP_ABI gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
  return guarded(false, [&] {
    if (window == nullptr) {
      ZLOG_WARN(kTarget, "gui.set_parent: null window pointer");
      return false;
    }
    return with_gui_guard(plugin, "set_parent", false,
                          [&](PluginInstanceState&, PluginGuiMainThreadExtension& gui) {
                            std::optional<HostWindow> decoded = decode_host_window(*window);
                            if (!decoded) {
                              ZLOG_WARN(kTarget, "gui.set_parent: unsupported or invalid window API");
                              return false;
                            }
                            auto result = gui.set_parent(*decoded);
                            if (!result.ok()) {
                              ZLOG_WARN(kTarget, "gui.set_parent: plugin set_parent failed: {}",
                                        result.error());
                              return false;
                            }
                            return true;
                          });
  });
}

bool CLAP_ABI gui_set_transient(const clap_plugin_t* plugin, const clap_window_t*) {
  return guarded(false, [&] {
    (void)query_view(plugin);
    return false;
  });
}

void CLAP_ABI gui_suggest_title(const clap_plugin_t* plugin, const char*) {
  guarded_void([&] { (void)query_view(plugin); });
}

bool CLAP_ABI gui_show(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    return simple_call(plugin, "show", [](PluginGuiMainThreadExtension& gui) { return gui.show(); });
  });
}

bool CLAP_ABI gui_hide(const clap_plugin_t* plugin) {
  return guarded(false, [&] {
    return simple_call(plugin, "hide", [](PluginGuiMainThreadExtension& gui) { return gui.hide(); });
  });
}

}  // namespace

const clap_plugin_gui_t kGuiExtension{
    &gui_is_api_supported, &gui_get_preferred_api, &gui_create,       &gui_destroy,
    &gui_set_scale,        &gui_get_size,          &gui_can_resize,   &gui_get_resize_hints,
    &gui_adjust_size,      &gui_set_size,          &gui_set_parent,   &gui_set_transient,
    &gui_suggest_title,    &gui_show,              &gui_hide,
};

}  // namespace zorv_clap_adapter::abi
