// The adapter's record behind one CLAP plug-in object. The CLAP plug-in record is embedded,
// so the pointer handed to the host stays valid until destroy frees the whole state.
// Made and freed on the host's main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"
#include "zorv_clap_adapter/entry.h"
#include "zorv_clap_adapter/host_context.h"

namespace zorv_clap_adapter::abi {

struct PluginInstanceState {
  std::string plugin_id;
  HostContext host_context;
  std::optional<std::string> clap_host_name;
  ClapEntryState* entry_state;
  const clap_host_t* host;
  clap_plugin_t plugin{};
};

// The state behind a plug-in pointer; null for a null pointer or a record without state.
PluginInstanceState* instance_state(const clap_plugin_t* plugin);

// Makes the state and its plug-in record for the descriptor record at `record_index`;
// none when the index is outside the descriptor table.
std::unique_ptr<PluginInstanceState> create_plugin_instance(
    ClapEntryState& entry_state, size_t record_index, std::string plugin_id,
    const clap_host_t* host, std::optional<std::string> clap_host_name, HostContext host_context);

}  // namespace zorv_clap_adapter::abi
