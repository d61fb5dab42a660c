// The entry of a test bundle: nothing to set up or take down, the factory made on first use
// and the log configuration given.
#pragma once

#include <optional>
#include <string>

#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/interface/factory.h"

namespace zorv_core_device::testing {

template <class Factory, const zorv_clap_adapter::PluginLogConfig* kLogConfig>
class TestBundleEntry final : public zorv_clap_adapter::PluginEntry {
 public:
  constexpr TestBundleEntry() = default;
  const zorv_clap_adapter::PluginLogConfig* log_config() const override { return kLogConfig; }
  zorv_clap_adapter::PluginStatus init(const std::optional<std::string>&) override {
    return base::Unit{};
  }
  zorv_clap_adapter::EntryDeinitOutcome deinit() override { return {}; }
  void attach_main_thread() override {}
  void detach_main_thread() override {}
  zorv_clap_adapter::PluginFactory* plugin_factory() override {
    static Factory factory;
    return &factory;
  }
};

}  // namespace zorv_core_device::testing
