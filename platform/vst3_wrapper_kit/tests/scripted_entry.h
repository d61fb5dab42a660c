// A CLAP entry written out by hand for tests of the wrapper kit and what builds on it: it
// offers the factories a test chooses, makes plug-ins with a chosen latency, and records
// every call it receives, in order ("init PATH", "deinit", "get_factory ID", "hook.attach",
// "hook.detach", "create", "plugin.init", "plugin.activate", "plugin.deactivate",
// "plugin.destroy", "plugin.on_main_thread"). One at a time per process: the entry's C
// functions carry no context. Main thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_abi/zorv_private.h"

namespace vst3_wrapper_kit::testing {

struct Script {
  bool init_succeeds = true;
  bool offers_plugin_factory = true;
  bool offers_secondary_factories = true;  // VST3 information, ARA, preset discovery
  // The main-thread hook and which of its functions are present.
  bool offers_hook = true;
  bool hook_attach = true;
  bool hook_detach = true;
  // Answers every factory id with the plug-in factory, as some entries do.
  bool answers_every_id_with_plugin_factory = false;
  bool creates_plugins = true;
  bool plugin_has_latency = true;
};

class ScriptedEntry {
 public:
  static constexpr const char* kPluginId = "com.test.scripted";

  explicit ScriptedEntry(Script script = {}) : script_(script) {
    EXPECT_EQ(current_, nullptr) << "one scripted entry at a time";
    current_ = this;
    entry_.clap_version = CLAP_VERSION_INIT;
    entry_.init = [](const char* path) { return current_->init(path); };
    entry_.deinit = [] { current_->record("deinit"); };
    entry_.get_factory = [](const char* id) { return current_->get_factory(id); };

    factory_.get_plugin_count = [](const clap_plugin_factory_t*) -> uint32_t { return 1; };
    factory_.get_plugin_descriptor = [](const clap_plugin_factory_t*,
                                              uint32_t index) -> const clap_plugin_descriptor_t* {
      return index == 0 ? &current_->descriptor_ : nullptr;
    };
    factory_.create_plugin = [](const clap_plugin_factory_t*, const clap_host_t* host,
                                      const char* id) { return current_->create(host, id); };

    // Each function checks that it was handed its own record.
    if (script.hook_attach) {
      hook_.attach = [](const zorv_plugin_main_thread_hook_t* hook) {
        current_->record(hook == &current_->hook_ ? "hook.attach" : "hook.attach foreign");
      };
    }
    if (script.hook_detach) {
      hook_.detach = [](const zorv_plugin_main_thread_hook_t* hook) {
        current_->record(hook == &current_->hook_ ? "hook.detach" : "hook.detach foreign");
      };
    }

    descriptor_.clap_version = CLAP_VERSION_INIT;
    descriptor_.id = kPluginId;
    descriptor_.name = "Scripted";
    descriptor_.vendor = "Tests";
  }
  ~ScriptedEntry() {
    EXPECT_EQ(live_plugins_, 0) << "a scripted plug-in was not destroyed";
    current_ = nullptr;
  }
  ScriptedEntry(const ScriptedEntry&) = delete;
  ScriptedEntry& operator=(const ScriptedEntry&) = delete;

  const clap_plugin_entry_t& entry() const { return entry_; }
  const clap_plugin_factory_t* plugin_factory() const { return &factory_; }
  const zorv_plugin_main_thread_hook_t* hook() const { return &hook_; }

  // What the plug-ins' latency extension answers, and whether their activate succeeds.
  std::atomic<uint32_t> latency{0};
  std::atomic<bool> activate_succeeds{true};
  // The host record the last plug-in was created with.
  const clap_host_t* last_host = nullptr;

  std::vector<std::string> take_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  struct ScriptedPlugin {
    clap_plugin_t plugin;
    ScriptedEntry* entry;
  };

  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  bool init(const char* path) {
    record(std::string("init ") + path);
    return script_.init_succeeds;
  }

  const void* get_factory(const char* id) {
    record(std::string("get_factory ") + id);
    const std::string_view wanted(id);
    if (script_.answers_every_id_with_plugin_factory) return &factory_;
    if (wanted == CLAP_PLUGIN_FACTORY_ID) {
      return script_.offers_plugin_factory ? &factory_ : nullptr;
    }
    if (wanted == ZORV_FACTORY_PLUGIN_MAIN_THREAD_HOOK) return script_.offers_hook ? &hook_ : nullptr;
    // The kit only keeps the secondary factories; any distinct address stands for one.
    return script_.offers_secondary_factories ? &secondary_factory_ : nullptr;
  }

  const clap_plugin_t* create(const clap_host_t* host, const char* id) {
    record("create");
    last_host = host;
    if (!script_.creates_plugins || std::strcmp(id, kPluginId) != 0) return nullptr;
    auto* made = new ScriptedPlugin{};
    made->entry = this;
    clap_plugin_t& p = made->plugin;
    p.desc = &descriptor_;
    p.plugin_data = made;
    p.init = [](const clap_plugin_t* plugin) {
      of(plugin).record("plugin.init");
      return true;
    };
    p.destroy = [](const clap_plugin_t* plugin) {
      ScriptedEntry& entry = of(plugin);
      entry.record("plugin.destroy");
      --entry.live_plugins_;
      delete static_cast<ScriptedPlugin*>(plugin->plugin_data);
    };
    p.activate = [](const clap_plugin_t* plugin, double, uint32_t, uint32_t) {
      of(plugin).record("plugin.activate");
      return of(plugin).activate_succeeds.load();
    };
    p.deactivate = [](const clap_plugin_t* plugin) { of(plugin).record("plugin.deactivate"); };
    p.get_extension = [](const clap_plugin_t* plugin, const char* ext) -> const void* {
      static const clap_plugin_latency_t kLatency{[](const clap_plugin_t* plugin) {
        return of(plugin).latency.load();
      }};
      if (std::strcmp(ext, CLAP_EXT_LATENCY) == 0 && of(plugin).script_.plugin_has_latency) {
        return &kLatency;
      }
      return nullptr;
    };
    p.on_main_thread = [](const clap_plugin_t* plugin) {
      of(plugin).record("plugin.on_main_thread");
    };
    ++live_plugins_;
    return &made->plugin;
  }

  static ScriptedEntry& of(const clap_plugin_t* plugin) {
    return *static_cast<ScriptedPlugin*>(plugin->plugin_data)->entry;
  }

  static inline ScriptedEntry* current_ = nullptr;

  Script script_;
  clap_plugin_entry_t entry_{};
  clap_plugin_factory_t factory_{};
  zorv_plugin_main_thread_hook_t hook_{};
  clap_plugin_descriptor_t descriptor_{};
  char secondary_factory_ = 0;
  int live_plugins_ = 0;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vst3_wrapper_kit::testing
