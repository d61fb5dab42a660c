// A bundle for the adapter's integration tests: the real Brimlet Pro descriptor behind a
// test entry that writes each call it receives to the journal file named by
// ZORV_CLAP_TEST_PLUGIN_JOURNAL, so a test in another module can see what the entry did.
// Its instances are the adapter's test instance (a gain over one stereo pair).
#include <cstdio>
#include <cstdlib>

#include "brimlet_plugin/descriptor.h"
#include "zorv_clap_adapter/export.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_clap_adapter/tests/test_plugin/test_instance.h"

namespace {

using namespace zorv_clap_adapter;

void journal(const std::string& line) {
  const char* path = std::getenv("ZORV_CLAP_TEST_PLUGIN_JOURNAL");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

class TestPluginFactory final : public PluginFactory {
 public:
  uint32_t plugin_count() const override { return 1; }
  std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const override {
    if (index != 0) return std::nullopt;
    return brimlet_plugin::BRIMLET_DESCRIPTOR;
  }
  std::unique_ptr<PluginInstance> create_plugin(std::string_view, PluginHost host) override {
    journal("create_plugin");
    auto probe = std::make_shared<test_plugin::Probe>();
    probe->host = std::move(host);
    return std::make_unique<test_plugin::TestInstance>(test_plugin::Recipe{}, std::move(probe));
  }
};

constexpr PluginLogConfig kLogConfig{LogLocationMode::StderrOnly, "", "Brimlet Test Plugin", ""};

class TestPluginEntry final : public PluginEntry {
 public:
  constexpr TestPluginEntry() = default;
  const PluginLogConfig* log_config() const override {
    journal("log_config");
    return &kLogConfig;
  }
  PluginStatus init(const std::optional<std::string>& plugin_path) override {
    journal("init " + plugin_path.value_or("<none>"));
    if (plugin_path && plugin_path->find("refuse-init") != std::string::npos) {
      return base::err(PluginError::message("refused by the test entry"));
    }
    return base::Unit{};
  }
  void deinit() override { journal("deinit"); }
  void attach_main_thread() override { journal("attach_main_thread"); }
  void detach_main_thread() override { journal("detach_main_thread"); }
  PluginFactory* plugin_factory() override {
    static TestPluginFactory factory;
    return &factory;
  }
};

constinit TestPluginEntry g_entry;
constinit ClapEntryState g_entry_state{&g_entry, &kFileLoggerHooks};

}  // namespace

ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
