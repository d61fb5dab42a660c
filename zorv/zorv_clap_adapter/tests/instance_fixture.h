// One plug-in object made by the adapter's factory over the test instance, driven through
// the project's test host, plus a reader of the realtime log so that tests can see the
// lines of the audio-thread paths.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"
#include "fake_entry.h"
#include "test_plugin/test_instance.h"
#include "zorv_log/log_capture.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::testing_support {

// Switches the realtime log on (all levels) and hands out what was written since.
class RtLogReader {
 public:
  RtLogReader() {
    zorv_log::rt::init_rt_ring();
    zorv_log::rt::set_rt_level_cache(zorv_log::Level::Trace);
    zorv_log::rt::enable_rt_log();
  }
  ~RtLogReader() { zorv_log::rt::disable_rt_log(); }
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    zorv_log::rt::drain_rt_ring([&](const zorv_log::rt::RtLogRecord& r) {
      lines.emplace_back(r.message_view());
    });
    return lines;
  }
  bool saw(const std::string& line) {
    for (const auto& l : take()) {
      if (l == line) return true;
    }
    return false;
  }
};

inline constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect};

struct InstanceFixture : test_fakes::EntryFixture {
  explicit InstanceFixture(test_plugin::Recipe r = {}, std::string host_name = "clap-test-host")
      : recipe(std::move(r)), host(std::move(host_name)) {
    entry.factory.count = 1;
    entry.factory.descriptors[0] =
        PluginDescriptor{.id = "com.test.instance", .name = "T", .vendor = "V", .url = "",
                         .manual_url = "", .support_url = "", .version = "1",
                         .description = "", .features = kFeatures};
    entry.factory.creator = [this](std::string_view, PluginHost h) -> std::unique_ptr<PluginInstance> {
      if (refuse_create) return nullptr;
      probe->host = std::move(h);
      auto made = std::make_unique<test_plugin::TestInstance>(recipe, probe);
      instance = made.get();
      return made;
    };
    auto* factory = static_cast<const clap_plugin_factory_t*>(
        entry_get_factory(*state, CLAP_PLUGIN_FACTORY_ID));
    plugin = factory->create_plugin(factory, host.get(), "com.test.instance");
  }
  ~InstanceFixture() {
    if (plugin != nullptr) plugin->destroy(plugin);
  }

  clap_test_host::PluginDriver driver() const { return clap_test_host::PluginDriver(plugin); }
  // Destroys the plug-in now (the fixture then does nothing more).
  void destroy() {
    plugin->destroy(plugin);
    plugin = nullptr;
  }
  bool init_and_activate(uint32_t max_frames = 512) {
    return driver().init() && driver().activate(48000.0, 1, max_frames);
  }

  test_plugin::Recipe recipe;
  clap_test_host::TestHost host;
  std::shared_ptr<test_plugin::Probe> probe = std::make_shared<test_plugin::Probe>();
  bool refuse_create = false;
  test_plugin::TestInstance* instance = nullptr;
  const clap_plugin_t* plugin = nullptr;
};

// The messages of captured records, in order.
inline std::vector<std::string> messages(zorv_log::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& r : log.take()) out.push_back(r.message);
  return out;
}

}  // namespace zorv_clap_adapter::testing_support
