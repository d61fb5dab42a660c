// The bundle's CLAP entry: the nested init count that decides when the product's entry is
// initialised, the factory-id dispatch, and the live-instance count that keeps the log
// writer running. What the first init and the first factory use make, the last deinit frees,
// so that a bundle loaded and unloaded many times in one process leaves nothing behind; only a
// thread of ours that the host still holds in its request_callback, or a product thread that
// outlived the product's deinit, then keeps the code loaded. One ClapEntryState per product,
// constant-initialised (no load-time code); the functions tolerate calls from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/poison_mutex.h"
#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/log_runtime.h"

namespace zorv_clap_adapter {

struct FactoryTables;

struct LiveInstances {
  uint32_t count = 0;
  // The log-writer handle of the current live period, heap-held so that the state keeps a
  // trivial destructor.
  std::shared_ptr<void>* log_guard = nullptr;
  bool holds_log_guard = false;
};

struct ClapEntryState {
  constexpr ClapEntryState(PluginEntry* product_entry, const LogRuntimeHooks* hooks)
      : entry(product_entry), log_hooks(hooks) {}

  PluginEntry* entry;
  const LogRuntimeHooks* log_hooks;

  // Guards the making and freeing of the two cells below; readers of a made cell skip it.
  // Lock order: this lock before the init count's and the live instances' locks.
  std::mutex resources_mutex;
  // Built at the first use, freed by the last deinit: every pointer handed to hosts points
  // into it, and hosts use none of them after that deinit.
  std::atomic<const FactoryTables*> tables{nullptr};
  // Filled by the outermost entry init that gets a log configuration, emptied (and the logger
  // uninstalled) by the last deinit.
  std::atomic<std::shared_ptr<void>*> log_runtime{nullptr};

  base::PoisonMutex<uint32_t> init_count;
  base::PoisonMutex<LiveInstances> live_instances;
};

// The CLAP entry functions, for the product's export shims.
bool entry_init(ClapEntryState& state, const char* plugin_path);
void entry_deinit(ClapEntryState& state);
const void* entry_get_factory(ClapEntryState& state, const char* factory_id);

// The tables, built on first use.
const FactoryTables& factory_tables(ClapEntryState& state);

// Called when a plug-in object is made and when it is destroyed.
void count_instance_created(ClapEntryState& state);
void count_instance_destroyed(ClapEntryState& state);

// For tests and diagnostics.
uint32_t live_instance_count(ClapEntryState& state);
uint32_t entry_init_count(ClapEntryState& state);

}  // namespace zorv_clap_adapter
