// A bundle for the adapter's integration tests: the real Brimlet Pro descriptor behind a
// test entry that writes each call it receives to the journal file named by
// ZORV_CLAP_TEST_PLUGIN_JOURNAL, so a test in another module can see what the entry did.
// Its instances are the adapter's test instance (a gain over one stereo pair), whose editor
// embeds in Cocoa views and X11 windows and journals each GUI call it receives, so that a host's
// editor mode can be checked from outside. Activating an instance wakes the main thread's loop.
#include <cstdio>
#include <cstdlib>

#include "brimlet_plugin/descriptor.h"
#include "core_foundation/run_loop.h"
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

// "gui.set_parent x11 <window id>", "gui.set_size <w>x<h>", or the call's name.
std::string gui_line(const test_plugin::Probe& probe, const std::string& call) {
  if (call == "gui.set_parent" && probe.gui_parent) {
    if (const auto* x11 = std::get_if<X11Window>(&*probe.gui_parent)) {
      return call + " x11 " + std::to_string(x11->window_id);
    }
  }
  if (call == "gui.set_size" && probe.gui_size) {
    return call + " " + std::to_string(probe.gui_size->width) + "x" +
           std::to_string(probe.gui_size->height);
  }
  return call;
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
    probe->on_gui_call = [raw = probe.get()](const std::string& call) { journal(gui_line(*raw, call)); };
    // Each activation wakes the main thread's loop, as work posted to it does: a host without
    // timer support then gets a request_callback from the loop's watcher when its test chooses.
    probe->on_lifecycle = [](const std::string& call) {
      if (call == "activate") CFRunLoopWakeUp(CFRunLoopGetCurrent());
    };
    test_plugin::Recipe recipe;
    recipe.gui_apis = {GuiApi::Cocoa, GuiApi::X11};
    return std::make_unique<test_plugin::TestInstance>(std::move(recipe), std::move(probe));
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
  EntryDeinitOutcome deinit() override {
    journal("deinit");
    return {};
  }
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
