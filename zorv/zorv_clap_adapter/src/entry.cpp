#include "zorv_clap_adapter/entry.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string_view>

#include "base/emptied_at_unload.h"
#include "core_foundation/main_loop_watcher.h"
#include "zorv_clap_adapter/factory_tables.h"
#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_clap_adapter/src/keep_image_loaded.h"
#include "zorv_log/log.h"

// Frees the C++ runtime's emergency exception pool (libstdc++ has no other way to).
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace zorv_clap_adapter {
namespace {

// A C++ runtime linked into the bundle keeps its emergency exception pool for the life of
// the image and never frees it: each load of the bundle would leave it behind. It goes when
// the image is unloaded, and only when it is the bundle's own: a shared runtime is the
// host's.
__attribute__((destructor)) void free_own_runtime_pool() {
  Dl_info runtime{};
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&__gnu_cxx::__freeres), &runtime) != 0 &&
      dladdr(reinterpret_cast<void*>(&free_own_runtime_pool), &self) != 0 &&
      runtime.dli_fbase == self.dli_fbase) {
    __gnu_cxx::__freeres();
  }
}

constexpr std::string_view kTarget = "zorv_clap_adapter::entry";
constexpr std::string_view kInitPoisoned = "entry init state mutex poisoned";
constexpr std::string_view kInstancesPoisoned = "entry instance state mutex poisoned";

uint32_t saturating_increment(uint32_t v) { return v == UINT32_MAX ? v : v + 1; }
uint32_t saturating_decrement(uint32_t v) { return v == 0 ? 0 : v - 1; }

template <class T>
base::PoisonGuard<T> lock_or_fail(base::PoisonMutex<T>& mutex, std::string_view poisoned) {
  auto guard = mutex.lock();
  if (mutex.is_poisoned()) throw std::runtime_error(std::string(poisoned));
  return guard;
}

void set_init_count(ClapEntryState& state, uint32_t value) {
  auto count = lock_or_fail(state.init_count, kInitPoisoned);
  *count = value;
}

// Once per init period: the cell stays filled until the last deinit empties it.
void configure_logger(ClapEntryState& state) {
  const PluginLogConfig* config = state.entry->log_config();
  if (config == nullptr || state.log_hooks == nullptr) return;
  std::lock_guard<std::mutex> lock(state.resources_mutex);
  if (state.log_runtime.load(std::memory_order_relaxed) != nullptr) return;
  auto* cell = new std::shared_ptr<void>(state.log_hooks->configure_plugin(*config));
  state.log_runtime.store(cell, std::memory_order_release);
}

// After the last deinit: frees the tables and the log runtime, uninstalls the logger and
// empties the process-wide tables of the code's modules, so that unloading the bundle leaves
// no memory, file or thread behind. Kept while an instance lives (its descriptor points into
// the tables) or while a new init has begun meanwhile.
void release_resources(ClapEntryState& state) {
  std::lock_guard<std::mutex> lock(state.resources_mutex);
  {
    auto count = state.init_count.lock();
    if (state.init_count.is_poisoned() || *count != 0) return;
  }
  {
    auto live = state.live_instances.lock();
    if (state.live_instances.is_poisoned() || live->count != 0) return;
  }
  delete state.tables.exchange(nullptr, std::memory_order_acq_rel);
  if (std::shared_ptr<void>* cell = state.log_runtime.exchange(nullptr, std::memory_order_acq_rel)) {
    delete cell;
    state.log_hooks->uninstall();
  }
  base::empty_tables_at_unload();
}

// A destroyed instance's loop watcher may still be inside the host's request_callback (a host
// may wait there for its main thread, which destroy never waits for). It comes back into this
// code when the host answers, so the code then stays mapped after the host's last close;
// every other watcher thread is joined here, and unloading leaves nothing of ours behind.
void settle_loop_watchers() {
  const size_t inside = core_foundation::MainLoopWatcher::reap_stopped();
  if (inside == 0) return;
  const bool kept = keep_image_loaded();
  ZLOG_WARN(kTarget,
            "entry.deinit: loop watchers still inside the host's request_callback count={} "
            "code_kept_loaded={}",
            inside, kept);
}

// The product's own threads that outlived its deinit (jobs still waiting on a file lock or a
// device, past the product's bound) run its code, and may log, for as long as they run: the
// code stays mapped after the host's last close. False when none runs.
bool keep_for_product_threads(const EntryDeinitOutcome& outcome) {
  if (outcome.threads_running == 0) return false;
  const bool kept = keep_image_loaded();
  ZLOG_WARN(kTarget, "entry.deinit: jobs of the plug-in still running count={} code_kept_loaded={}",
            outcome.threads_running, kept);
  return true;
}

// Everything the outermost init does after counting itself.
bool outermost_init(ClapEntryState& state, const char* plugin_path) {
  configure_logger(state);
  std::optional<std::string> path;
  if (plugin_path != nullptr) {
    std::string_view bytes(plugin_path);
    if (abi::utf8_error(bytes)) {
      set_init_count(state, 0);
      return false;
    }
    path.emplace(bytes);
  }
  if (!state.entry->init(path).ok()) {
    set_init_count(state, 0);
    return false;
  }
  return true;
}

}  // namespace

bool entry_init(ClapEntryState& state, const char* plugin_path) {
  return abi::guarded(false, [&] {
    {
      auto count = lock_or_fail(state.init_count, kInitPoisoned);
      *count = saturating_increment(*count);
      if (*count >= 2) return true;
    }
    try {
      return outermost_init(state, plugin_path);
    } catch (...) {
      // An outermost init that fails by throwing is refused like one that returns an
      // error: a count left behind would make every later init look nested and skip the
      // product's init.
      set_init_count(state, 0);
      throw;
    }
  });
}

void entry_deinit(ClapEntryState& state) {
  abi::guarded_void([&] {
    {
      auto count = state.init_count.lock();
      // A poisoned count reads as zero: nothing is left to undo.
      if (state.init_count.is_poisoned() || *count == 0) return;
      *count -= 1;
      if (*count != 0) return;
    }
    const EntryDeinitOutcome outcome = state.entry->deinit();
    settle_loop_watchers();
    // Threads still running may log: the logger (and what else the last deinit frees) stays.
    if (keep_for_product_threads(outcome)) return;
    release_resources(state);
  });
}

const FactoryTables& factory_tables(ClapEntryState& state) {
  if (const FactoryTables* built = state.tables.load(std::memory_order_acquire)) return *built;
  std::lock_guard<std::mutex> lock(state.resources_mutex);
  const FactoryTables* built = state.tables.load(std::memory_order_relaxed);
  if (built == nullptr) {
    built = build_factory_tables(state).release();
    state.tables.store(built, std::memory_order_release);
  }
  return *built;
}

const void* entry_get_factory(ClapEntryState& state, const char* factory_id) {
  return abi::guarded(static_cast<const void*>(nullptr), [&]() -> const void* {
    if (factory_id == nullptr) return nullptr;
    const FactoryTables& tables = factory_tables(state);
    std::string_view id(factory_id);
    if (id == CLAP_PLUGIN_FACTORY_ID) return &tables.plugin_factory;
    if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) return tables.any_vst3 ? &tables.vst3 : nullptr;
    if (id == CLAP_PLUGIN_FACTORY_INFO_AUV2) return tables.any_auv2 ? &tables.auv2 : nullptr;
    if (id == CLAP_PLUGIN_FACTORY_INFO_AAX) return tables.any_aax ? &tables.aax : nullptr;
    if (id == ZORV_FACTORY_AAX_SIDECHAIN) {
      return tables.any_sidechain ? &tables.aax_sidechain : nullptr;
    }
    if (id == ZORV_FACTORY_PLUGIN_MAIN_THREAD_HOOK) return &tables.main_thread_hook;
    return nullptr;
  });
}

void count_instance_created(ClapEntryState& state) {
  auto live = lock_or_fail(state.live_instances, kInstancesPoisoned);
  uint32_t before = live->count;
  live->count = saturating_increment(before);
  std::shared_ptr<void>* runtime = state.log_runtime.load(std::memory_order_acquire);
  if (before != 0 || runtime == nullptr) return;
  // The new handle is taken before the old one goes, so the writer never stops in between.
  auto* fresh = new std::shared_ptr<void>(state.log_hooks->retain_instance(*runtime));
  std::shared_ptr<void>* old = live->holds_log_guard ? live->log_guard : nullptr;
  live->log_guard = fresh;
  live->holds_log_guard = true;
  delete old;
}

void count_instance_destroyed(ClapEntryState& state) {
  auto live = lock_or_fail(state.live_instances, kInstancesPoisoned);
  uint32_t before = live->count;
  live->count = saturating_decrement(before);
  if (before > 1 || !live->holds_log_guard) return;
  std::shared_ptr<void>* guard = live->log_guard;
  live->log_guard = nullptr;
  live->holds_log_guard = false;
  delete guard;
}

uint32_t live_instance_count(ClapEntryState& state) { return state.live_instances.lock()->count; }

uint32_t entry_init_count(ClapEntryState& state) { return *state.init_count.lock(); }

}  // namespace zorv_clap_adapter
