// The built brimlet_pro.clap, loaded through the project's test host as a host loads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "private_home.h"

namespace {

using clap_test_host::Bundle;
using clap_test_host::HostRecord;

// Loaded once and never unloaded, as hosts keep plug-in bundles.
Bundle& brimlet_bundle() {
  static Bundle* bundle = [] {
    auto opened = Bundle::open(BRIMLET_PRO_BUNDLE_PATH);
    if (!opened.ok()) {
      ADD_FAILURE() << opened.error();
      std::abort();
    }
    return std::move(opened).value().release();
  }();
  return *bundle;
}

class BrimletBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZORV_LOG_DIR", ::testing::TempDir().c_str(), 1);
    ASSERT_TRUE(brimlet_bundle().init());
  }
  void TearDown() override { brimlet_bundle().deinit(); }

  brimlet_plugin::testing::PrivateHome home_;
};

TEST_F(BrimletBundle, ListsBrimletProWithItsIdentityAndFeatures) {
  auto descriptors = brimlet_bundle().descriptors();
  ASSERT_TRUE(descriptors.ok()) << descriptors.error();
  ASSERT_EQ(descriptors->size(), 1u);
  const auto& d = descriptors->front();
  EXPECT_EQ(d.id, "com.quor-vane.brimlet-pro");
  EXPECT_EQ(d.name, "Brimlet Pro");
  EXPECT_EQ(d.vendor, "Quorvane");
  EXPECT_EQ(d.version, "1.0.2");
  EXPECT_EQ(d.features, (std::vector<std::string>{"audio-effect", "distortion", "limiter",
                                                  "mastering", "mixing", "mono", "stereo"}));
}

TEST_F(BrimletBundle, CreatesAnInstanceWithParametersAndStateButNoGui) {
  HostRecord host;
  const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
  ASSERT_NE(factory, nullptr);
  const clap_plugin_t* plugin =
      factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_GUI), nullptr);
  EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_STATE), nullptr);
  EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_LATENCY), nullptr);
  const auto* params =
      static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->count(plugin), 10u);
  plugin->destroy(plugin);
}

}  // namespace
