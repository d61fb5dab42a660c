// The CLAP plug-in record of one instance. Creation, destruction and the extensions that
// need no initialised instance live here; the lifecycle callbacks (init, activate,
// processing) answer their refusal values until the instance lifecycle is in place.
#include <cstring>
#include <string_view>

#include "zorv_clap_adapter/factory_tables.h"
#include "zorv_clap_adapter/src/abi/entry_callbacks.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kTarget = "zorv_clap_adapter::abi::plugin_callbacks";

void rt_warn(std::string_view message) {
  if (zorv_log::rt::rt_log_enabled(zorv_log::Level::Warn, kTarget)) {
    zorv_log::rt::write_rt_log(zorv_log::Level::Warn, kTarget, message);
  }
}

bool CLAP_ABI plugin_init(const clap_plugin_t*) { return false; }

void CLAP_ABI plugin_destroy(const clap_plugin_t* plugin) {
  guarded_void([&] {
    PluginInstanceState* state = instance_state(plugin);
    if (state == nullptr) {
      ZLOG_WARN(kTarget, "plugin.destroy: missing plugin instance");
      return;
    }
    PluginFormat format = state->host_context.format();
    ClapEntryState& entry = *state->entry_state;
    delete state;
    if (format == PluginFormat::Clap) entry.entry->detach_main_thread();
    count_instance_destroyed(entry);
  });
}

bool CLAP_ABI plugin_activate(const clap_plugin_t*, double, uint32_t, uint32_t) { return false; }
void CLAP_ABI plugin_deactivate(const clap_plugin_t*) {}
bool CLAP_ABI plugin_start_processing(const clap_plugin_t*) { return false; }
void CLAP_ABI plugin_stop_processing(const clap_plugin_t*) {}
void CLAP_ABI plugin_reset(const clap_plugin_t*) {}
clap_process_status CLAP_ABI plugin_process(const clap_plugin_t*, const clap_process_t*) {
  return CLAP_PROCESS_ERROR;
}
void CLAP_ABI plugin_on_main_thread(const clap_plugin_t*) {}

const void* CLAP_ABI plugin_get_extension(const clap_plugin_t* plugin, const char* id) {
  return guarded(static_cast<const void*>(nullptr), [&]() -> const void* {
    if (id == nullptr) {
      rt_warn("plugin.get_extension: null extension id");
      return nullptr;
    }
    if (instance_state(plugin) == nullptr) {
      rt_warn("plugin.get_extension: missing plugin instance");
      return nullptr;
    }
    if (std::string_view(id) == ZORV_EXT_AU_HOST_IDENTIFIER) return &kAuHostIdentifier;
    // No instance completes init yet, so every other extension waits for it.
    rt_warn("plugin.get_extension: plugin instance is not initialized");
    return nullptr;
  });
}

}  // namespace

PluginInstanceState* instance_state(const clap_plugin_t* plugin) {
  return plugin == nullptr ? nullptr : static_cast<PluginInstanceState*>(plugin->plugin_data);
}

std::unique_ptr<PluginInstanceState> create_plugin_instance(
    ClapEntryState& entry_state, size_t record_index, std::string plugin_id,
    const clap_host_t* host, std::optional<std::string> clap_host_name, HostContext host_context) {
  const FactoryTables& tables = factory_tables(entry_state);
  if (record_index >= tables.records.size()) return nullptr;
  auto state = std::unique_ptr<PluginInstanceState>(new PluginInstanceState{
      std::move(plugin_id), std::move(host_context), std::move(clap_host_name), &entry_state,
      host, clap_plugin_t{}});
  state->plugin = clap_plugin_t{
      &tables.records[record_index]->clap,
      nullptr,
      &plugin_init,
      &plugin_destroy,
      &plugin_activate,
      &plugin_deactivate,
      &plugin_start_processing,
      &plugin_stop_processing,
      &plugin_reset,
      &plugin_process,
      &plugin_get_extension,
      &plugin_on_main_thread,
  };
  return state;
}

}  // namespace zorv_clap_adapter::abi
