// The adapter's record behind one CLAP plug-in object. The CLAP plug-in record is embedded,
// so the pointer handed to the host stays valid until destroy frees the whole state.
// Made and freed on the host's main thread; the guards let the other threads in.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"
#include "zorv_clap_adapter/entry.h"
#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/src/abi/instance_guards.h"
#include "zorv_clap_adapter/src/host_proxy/host_loop_pump.h"
#include "zorv_clap_adapter/src/host_proxy/host_proxies.h"
#include "zorv_clap_adapter/src/host_proxy/host_thread_check.h"

namespace zorv_clap_adapter::abi {

// What a successful init learnt of the instance: which extension objects it has and the
// handles on them. Set once; read lock-free by every thread afterwards.
struct PluginRuntime {
  bool has_audio_ports = false;
  bool has_configurable_audio_ports = false;
  bool has_note_ports = false;
  bool has_state = false;
  bool has_gui = false;
  bool has_render = false;
  bool has_tail = false;
  bool has_latency = false;
  std::shared_ptr<PluginAudioPortsExtension> audio_ports;
  std::shared_ptr<PluginConfigurableAudioPortsExtension> configurable_audio_ports;
  std::shared_ptr<PluginNotePortsExtension> note_ports;
  std::shared_ptr<PluginParamsQuery> params;
  std::shared_ptr<PluginStateExtension> state;
  std::shared_ptr<PluginGuiExtension> gui;
  std::shared_ptr<PluginRenderExtension> render;
  std::shared_ptr<PluginTailExtension> tail;
  std::shared_ptr<PluginLatencyExtension> latency;
};

struct PluginInstanceState {
  PluginInstanceState(ClapEntryState& entry, std::string id, const clap_host_t* host_record,
                      std::optional<std::string> host_name, HostContext context);
  ~PluginInstanceState();
  PluginInstanceState(const PluginInstanceState&) = delete;
  PluginInstanceState& operator=(const PluginInstanceState&) = delete;

  // Null until init has completed.
  const PluginRuntime* runtime() const { return runtime_.load(std::memory_order_acquire); }
  // False when a racing init set it first (the record is then dropped).
  bool set_runtime(std::unique_ptr<PluginRuntime> runtime);

  std::string plugin_id;
  HostContext host_context;
  std::optional<std::string> clap_host_name;
  ClapEntryState* entry_state;
  const clap_host_t* host;

  host_proxy::InitialisedFlag initialised;
  std::shared_ptr<host_proxy::HostParamsProxy> host_params;
  std::shared_ptr<host_proxy::HostStateProxy> host_state;
  std::shared_ptr<host_proxy::HostAudioPortsProxy> host_audio_ports;
  std::shared_ptr<host_proxy::HostNotePortsProxy> host_note_ports;
  std::shared_ptr<host_proxy::HostLifecycleProxy> host_lifecycle;
  std::shared_ptr<host_proxy::HostGuiProxy> host_gui;
  host_proxy::HostLatencyProxy host_latency;
  host_proxy::HostTailSource host_tail;
  // From a successful init to destroy, on the main thread: the pump of the GUI thread's
  // loop and the host's main-thread answer.
  std::shared_ptr<host_proxy::HostLoopPump> loop_pump;
  std::unique_ptr<host_proxy::HostThreadCheck> thread_check;

  clap_plugin_t plugin{};

  // Calls into the product's instance; taken inside the lifecycle guard.
  std::mutex instance_mutex;
  std::unique_ptr<PluginInstance> instance;

  RtDepth process_depth;
  RtDepth flush_depth;
  ProcessorSlots processors{process_depth, flush_depth};
  LifecycleGuard lifecycle;
  GuiThread gui_thread;
  // A destroy that meets a running GUI callback leaves the freeing of this state to it.
  GuiCallbackBusy gui_callback_busy;
  // A destroy made while a state load runs leaves the freeing of this state to the load.
  StateLoadsRunning state_loads;

  // 0 until the first successful activation.
  std::atomic<uint32_t> max_frames{0};

 private:
  std::atomic<const PluginRuntime*> runtime_{nullptr};
};

// The state behind a plug-in pointer; null for a null pointer or a record without state.
PluginInstanceState* instance_state(const clap_plugin_t* plugin);

// The log text of a plug-in format.
std::string_view format_text(PluginFormat format);

// Makes the state and its plug-in record for the descriptor record at `record_index`;
// none when the index is outside the descriptor table.
std::unique_ptr<PluginInstanceState> create_plugin_instance(
    ClapEntryState& entry_state, size_t record_index, std::string plugin_id,
    const clap_host_t* host, std::optional<std::string> clap_host_name, HostContext host_context);

// Frees a destroyed instance and counts it gone (the end of the plug-in's destroy), or,
// while a state load runs, leaves that to the load.
void finish_destroy(PluginInstanceState* state);

}  // namespace zorv_clap_adapter::abi
