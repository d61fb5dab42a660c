// The AU host identifier extension: answered before init, converts CoreFoundation strings,
// and changes the host the instance reports.
#include <gtest/gtest.h>

#include "clap_abi/clap_abi.h"
#include "core_foundation/cf_string.h"
#include "fake_entry.h"
#include "zorv_clap_adapter/src/abi/plugin_instance_state.h"

namespace zorv_clap_adapter {
namespace {

using test_fakes::EntryFixture;

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect};

struct AuFixture : EntryFixture {
  clap_host_t host{};
  const clap_plugin_t* plugin = nullptr;
  const zorv_plugin_au_host_identifier_t* extension = nullptr;

  AuFixture() {
    entry.factory.count = 1;
    entry.factory.descriptors[0] =
        PluginDescriptor{.id = "com.test.au", .name = "T", .vendor = "V", .url = "",
                         .manual_url = "", .support_url = "", .version = "1", .description = "",
                         .features = kFeatures};
    host.clap_version = CLAP_VERSION_INIT;
    host.name = "AU Host (CLAP-as-AUv2)";
    auto* factory = static_cast<const clap_plugin_factory_t*>(
        entry_get_factory(*state, CLAP_PLUGIN_FACTORY_ID));
    plugin = factory->create_plugin(factory, &host, "com.test.au");
    extension = static_cast<const zorv_plugin_au_host_identifier_t*>(
        plugin->get_extension(plugin, ZORV_EXT_AU_HOST_IDENTIFIER));
  }
  ~AuFixture() { plugin->destroy(plugin); }

  const HostContext& context() const {
    return static_cast<abi::PluginInstanceState*>(plugin->plugin_data)->host_context;
  }
};

TEST(AuHostIdentifier, IsAnsweredBeforeInitWhileOtherExtensionsWait) {
  AuFixture f;
  EXPECT_NE(f.extension, nullptr);
  for (const char* id : {CLAP_EXT_GUI, CLAP_EXT_PARAMS, CLAP_PLUGIN_AS_VST3}) {
    EXPECT_EQ(f.plugin->get_extension(f.plugin, id), nullptr) << id;
  }
  EXPECT_EQ(f.plugin->get_extension(f.plugin, nullptr), nullptr);
  EXPECT_EQ(f.plugin->get_extension(nullptr, ZORV_EXT_AU_HOST_IDENTIFIER), nullptr);
}

TEST(AuHostIdentifier, SetNamesTheAuHostAndNullClearsIt) {
  AuFixture f;
  ASSERT_NE(f.extension, nullptr);
  zorv_host_context::DetectedHost before = f.context().host();

  CFStringRef logic = CFStringCreateWithCString(nullptr, "com.apple.logic.pro", kCFStringEncodingUTF8);
  EXPECT_TRUE(f.extension->set(f.plugin, logic));
  CFRelease(logic);
  EXPECT_EQ(f.context().host().kind, zorv_host_context::HostKind::AppleLogic);

  EXPECT_TRUE(f.extension->set(f.plugin, nullptr));
  EXPECT_EQ(f.context().host(), before);
}

TEST(AuHostIdentifier, RefusesWhatCannotBeReadAndKeepsTheIdentifier) {
  AuFixture f;
  CFStringRef logic = CFStringCreateWithCString(nullptr, "com.apple.logic.pro", kCFStringEncodingUTF8);
  ASSERT_TRUE(f.extension->set(f.plugin, logic));

  const UniChar lone_surrogate[] = {'c', 'o', 'm', 0xD834};
  CFStringRef broken = CFStringCreateWithCharacters(nullptr, lone_surrogate, 4);
  EXPECT_FALSE(f.extension->set(f.plugin, broken));
  EXPECT_EQ(f.context().host().kind, zorv_host_context::HostKind::AppleLogic);

  clap_plugin_t stateless = *f.plugin;
  stateless.plugin_data = nullptr;
  EXPECT_FALSE(f.extension->set(&stateless, logic));
  EXPECT_FALSE(f.extension->set(nullptr, logic));
  CFRelease(broken);
  CFRelease(logic);
}

}  // namespace
}  // namespace zorv_clap_adapter
