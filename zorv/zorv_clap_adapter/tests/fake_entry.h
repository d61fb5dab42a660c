// A product entry and factory for in-process tests: counts every call, serves the
// descriptors a test gives it (gaps included) and fakes the log runtime, so a test can
// see when the logger is configured and when the log writer is retained and released.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zorv_clap_adapter/entry.h"
#include "zorv_clap_adapter/factory_tables.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/factory.h"

namespace zorv_clap_adapter::test_fakes {

struct FakeLogRuntime {
  static inline int configured = 0;
  static inline int retained = 0;
  static inline int released = 0;
  static inline int uninstalled = 0;
  static void reset() { configured = retained = released = uninstalled = 0; }

  static std::shared_ptr<void> configure(const PluginLogConfig&) {
    ++configured;
    return std::make_shared<int>(0);
  }
  static std::shared_ptr<void> retain(const std::shared_ptr<void>& runtime) {
    if (!runtime) return nullptr;
    ++retained;
    return std::shared_ptr<void>(new int(0), [](int* p) {
      ++released;
      delete p;
    });
  }
  static void uninstall() { ++uninstalled; }
};

inline constexpr LogRuntimeHooks kFakeLogHooks{&FakeLogRuntime::configure, &FakeLogRuntime::retain,
                                               &FakeLogRuntime::uninstall};

class FakeFactory final : public PluginFactory {
 public:
  // Index → descriptor; indices below `count` without an entry are gaps.
  std::map<uint32_t, PluginDescriptor> descriptors;
  uint32_t count = 0;

  uint32_t plugin_count() const override { return count; }
  std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const override {
    auto it = descriptors.find(index);
    if (it == descriptors.end()) return std::nullopt;
    return it->second;
  }
  // Makes the instances; none when unset.
  std::function<std::unique_ptr<PluginInstance>(std::string_view, PluginHost)> creator;
  std::unique_ptr<PluginInstance> create_plugin(std::string_view id, PluginHost host) override {
    return creator ? creator(id, std::move(host)) : nullptr;
  }
};

class FakeEntry final : public PluginEntry {
 public:
  FakeFactory factory;
  bool has_factory = true;
  bool has_log_config = true;
  bool fail_init = false;
  bool throw_in_init = false;
  int log_config_calls = 0;
  int init_calls = 0;
  int deinit_calls = 0;
  int attach_calls = 0;
  int detach_calls = 0;
  std::vector<std::optional<std::string>> init_paths;
  // Runs inside init, after it was counted.
  std::function<void()> during_init;

  const PluginLogConfig* log_config() const override {
    ++const_cast<FakeEntry*>(this)->log_config_calls;
    return has_log_config ? &config_ : nullptr;
  }
  PluginStatus init(const std::optional<std::string>& plugin_path) override {
    ++init_calls;
    init_paths.push_back(plugin_path);
    if (during_init) during_init();
    if (throw_in_init) throw std::runtime_error("init blew up");
    if (fail_init) return base::err(PluginError::invalid_state());
    return base::Unit{};
  }
  // Reported by deinit as still running.
  size_t threads_left_at_deinit = 0;
  EntryDeinitOutcome deinit() override {
    ++deinit_calls;
    return {threads_left_at_deinit};
  }
  void attach_main_thread() override { ++attach_calls; }
  void detach_main_thread() override { ++detach_calls; }
  PluginFactory* plugin_factory() override { return has_factory ? &factory : nullptr; }

 private:
  PluginLogConfig config_{LogLocationMode::StderrOnly, "", "Fake", ""};
};

// A fresh process-wide entry state per test, so that each starts with no tables and no log cell.
struct EntryFixture {
  FakeEntry entry;
  std::unique_ptr<ClapEntryState> state =
      std::make_unique<ClapEntryState>(&entry, &kFakeLogHooks);
  EntryFixture() { FakeLogRuntime::reset(); }
  // The real entry state lives as long as the bundle; a test's must not leak.
  ~EntryFixture() {
    delete state->tables.load();
    delete state->log_runtime.load();
    auto live = state->live_instances.lock();
    delete live->log_guard;
  }
};

}  // namespace zorv_clap_adapter::test_fakes
