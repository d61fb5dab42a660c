// The factory's create_plugin: its refusals, the plug-in record it makes, the main-thread
// attach for native CLAP hosts, and destroy undoing all of it.
#include <gtest/gtest.h>

#include "clap_abi/clap_abi.h"
#include "fake_entry.h"
#include "zorv_clap_adapter/src/abi/entry_callbacks.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"
#include "zorv_log/log_capture.h"

namespace zorv_clap_adapter {
namespace {

using test_fakes::EntryFixture;
using test_fakes::FakeLogRuntime;

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect};

clap_host_t host_named(const char* name, uint32_t major = 1) {
  clap_host_t host{};
  host.clap_version = {major, 2, 2};
  host.name = name;
  return host;
}

struct CreateFixture : EntryFixture {
  const clap_plugin_factory_t* factory = nullptr;
  CreateFixture() {
    entry.factory.count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      entry.factory.descriptors[i] =
          PluginDescriptor{.id = i == 0 ? "com.test.first" : "com.test.second", .name = "T",
                           .vendor = "V", .url = "", .manual_url = "", .support_url = "",
                           .version = "1", .description = "", .features = kFeatures};
    }
    factory = static_cast<const clap_plugin_factory_t*>(
        entry_get_factory(*state, CLAP_PLUGIN_FACTORY_ID));
  }
};

TEST(CreatePlugin, RefusesBadRequestsWithTheirWarning) {
  CreateFixture f;
  clap_host_t good = host_named("Bitwig Studio");
  clap_host_t version_zero = host_named("Bitwig Studio", 0);
  struct Case {
    const clap_plugin_factory_t* factory;
    const clap_host_t* host;
    const char* id;
    const char* warning;
  };
  const Case cases[] = {
      {f.factory, nullptr, "com.test.first",
       "factory.create_plugin: invalid arguments host_is_null=true plugin_id_is_null=false"},
      {f.factory, &good, nullptr,
       "factory.create_plugin: invalid arguments host_is_null=false plugin_id_is_null=true"},
      {f.factory, nullptr, nullptr,
       "factory.create_plugin: invalid arguments host_is_null=true plugin_id_is_null=true"},
      {f.factory, &version_zero, "com.test.first", "factory.create_plugin: incompatible CLAP version"},
      {nullptr, &good, "com.test.first", "factory.create_plugin: invalid factory pointer"},
      {f.factory, &good, "com.test.\xC3",
       "factory.create_plugin: invalid UTF-8 plugin id: incomplete utf-8 byte sequence from index 9"},
      {f.factory, &good, "com.\xFFtest",
       "factory.create_plugin: invalid UTF-8 plugin id: invalid utf-8 sequence of 1 bytes from index 4"},
      {f.factory, &good, "com.test.unknown", "factory.create_plugin: requested unknown plugin id"},
      {f.factory, &good, "COM.TEST.FIRST", "factory.create_plugin: requested unknown plugin id"},
      {f.factory, &good, "com.test.first ", "factory.create_plugin: requested unknown plugin id"},
      {f.factory, &good, "com.test.firs", "factory.create_plugin: requested unknown plugin id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    zorv_log::LogCapture log;
    EXPECT_EQ(f.factory->create_plugin(c.factory, c.host, c.id), nullptr);
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, zorv_log::Level::Warn);
    EXPECT_EQ(records[0].target, "zorv_clap_adapter::abi::entry_callbacks");
    EXPECT_EQ(records[0].message, c.warning);
  }
  EXPECT_EQ(live_instance_count(*f.state), 0u);
  EXPECT_EQ(f.entry.attach_calls, 0);
}

TEST(CreatePlugin, MakesAPluginRecordForTheRequestedDescriptor) {
  CreateFixture f;
  clap_host_t host = host_named("Bitwig Studio");
  const clap_plugin_t* plugin = f.factory->create_plugin(f.factory, &host, "com.test.second");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->desc, f.factory->get_plugin_descriptor(f.factory, 1));
  auto* state = static_cast<abi::PluginInstanceState*>(plugin->plugin_data);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(&state->plugin, plugin);
  EXPECT_EQ(state->plugin_id, "com.test.second");
  EXPECT_EQ(state->clap_host_name, "Bitwig Studio");
  EXPECT_EQ(state->host, &host);
  for (auto* callback : {(void*)plugin->init, (void*)plugin->destroy, (void*)plugin->activate,
                         (void*)plugin->deactivate, (void*)plugin->start_processing,
                         (void*)plugin->stop_processing, (void*)plugin->reset,
                         (void*)plugin->process, (void*)plugin->get_extension,
                         (void*)plugin->on_main_thread}) {
    EXPECT_NE(callback, nullptr);
  }
  EXPECT_EQ(live_instance_count(*f.state), 1u);
  plugin->destroy(plugin);
  EXPECT_EQ(live_instance_count(*f.state), 0u);
}

TEST(CreatePlugin, AttachesTheMainThreadOnlyForNativeClapHosts) {
  struct Case {
    const char* host_name;
    bool native;
  };
  const Case cases[] = {
      {"Bitwig Studio", true},
      {nullptr, true},
      {"Ableton Live 12 (CLAP-as-VST3)", false},
      {"Logic Pro (CLAP-as-AUv2)", false},
      {"Pro Tools (CLAP-as-AAX)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name ? c.host_name : "<null name>");
    CreateFixture f;
    clap_host_t host = host_named(c.host_name);
    const clap_plugin_t* plugin = f.factory->create_plugin(f.factory, &host, "com.test.first");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(f.entry.attach_calls, c.native ? 1 : 0);
    plugin->destroy(plugin);
    EXPECT_EQ(f.entry.detach_calls, c.native ? 1 : 0);
  }
}

TEST(CreatePlugin, AHostNameThatIsNotUtf8StillCreatesTheInstance) {
  CreateFixture f;
  clap_host_t host = host_named("Host\xFF Name (CLAP-as-VST3)");
  const clap_plugin_t* plugin = f.factory->create_plugin(f.factory, &host, "com.test.first");
  ASSERT_NE(plugin, nullptr);
  auto* state = static_cast<abi::PluginInstanceState*>(plugin->plugin_data);
  EXPECT_EQ(state->clap_host_name, "Host\xEF\xBF\xBD Name (CLAP-as-VST3)");
  EXPECT_EQ(state->host_context.format(), PluginFormat::Vst3);
  plugin->destroy(plugin);
}

TEST(CreatePlugin, InstancesKeepTheLogWriterRetainedWhileAnyLives) {
  CreateFixture f;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  clap_host_t host = host_named("Bitwig Studio");
  const clap_plugin_t* a = f.factory->create_plugin(f.factory, &host, "com.test.first");
  const clap_plugin_t* b = f.factory->create_plugin(f.factory, &host, "com.test.first");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a->destroy(a);
  EXPECT_EQ(FakeLogRuntime::released, 0);
  b->destroy(b);
  EXPECT_EQ(FakeLogRuntime::retained, 1);
  EXPECT_EQ(FakeLogRuntime::released, 1);
  entry_deinit(*f.state);
}

TEST(CreatePlugin, DestroyOfARecordWithoutStateIsRefused) {
  CreateFixture f;
  zorv_log::LogCapture log;
  clap_host_t host = host_named("Bitwig Studio");
  const clap_plugin_t* plugin = f.factory->create_plugin(f.factory, &host, "com.test.first");
  clap_plugin_t stateless = *plugin;
  stateless.plugin_data = nullptr;
  stateless.destroy(&stateless);
  EXPECT_TRUE(log.contains("plugin.destroy: missing plugin instance"));
  EXPECT_EQ(live_instance_count(*f.state), 1u);
  plugin->destroy(plugin);
}

TEST(CreatePlugin, Vst3InformationExtensionAnswersOneMidiChannelAndNoNoteExpressions) {
  CreateFixture f;
  clap_host_t host = host_named("Bitwig Studio");
  const clap_plugin_t* plugin = f.factory->create_plugin(f.factory, &host, "com.test.first");
  const clap_plugin_as_vst3_t& info = abi::kPluginAsVst3;
  EXPECT_EQ(info.get_num_midi_channels(plugin, 0), 1u);
  EXPECT_EQ(info.get_num_midi_channels(plugin, 3), 1u);
  EXPECT_EQ(info.supported_note_expressions(plugin), 0u);
  plugin->destroy(plugin);
}

}  // namespace
}  // namespace zorv_clap_adapter
