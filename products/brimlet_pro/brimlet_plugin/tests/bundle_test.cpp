// The built brimlet_pro.clap, loaded through the project's test host as a host loads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "test_support/scratch_home.h"
#include "test_support/scoped_env.h"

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

  test_support::ScratchHome home_;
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

TEST_F(BrimletBundle, CreatesAnInstanceWithParametersStateAndAnEditor) {
  HostRecord host;
  const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
  ASSERT_NE(factory, nullptr);
  const clap_plugin_t* plugin =
      factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_STATE), nullptr);
  EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_LATENCY), nullptr);
  const auto* params =
      static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->count(plugin), 10u);
  plugin->destroy(plugin);
}

// What a host asks before it opens the editor: embedded X11 only, 1151x658 by default,
// resizable freely within 750x500 to 2760x1260.
TEST_F(BrimletBundle, TheEditorAnswersTheHostsQueries) {
  HostRecord host;
  const clap_plugin_factory_t* factory = brimlet_bundle().plugin_factory();
  const clap_plugin_t* plugin =
      factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* gui =
      static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_COCOA, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
  EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
  EXPECT_FALSE(floating);
  EXPECT_TRUE(gui->can_resize(plugin));
  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(plugin, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally);
  EXPECT_TRUE(hints.can_resize_vertically);
  EXPECT_FALSE(hints.preserve_aspect_ratio);
  EXPECT_EQ(hints.aspect_ratio_width, 0u);
  EXPECT_EQ(hints.aspect_ratio_height, 0u);
  // A display must be named for an editor to open (the window appears only once a parent is
  // set, which this test never does).
  test_support::ScopedEnv env;
  env.set("DISPLAY", ":97");
  ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(gui->get_size(plugin, &width, &height));
  EXPECT_EQ(std::pair(width, height), std::pair(1151u, 658u));
  const std::pair<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> adjusted[] = {
      {{100, 100}, {750, 500}}, {{5000, 5000}, {2760, 1260}}, {{1000, 700}, {1000, 700}}};
  for (const auto& [asked, answered] : adjusted) {
    width = asked.first;
    height = asked.second;
    ASSERT_TRUE(gui->adjust_size(plugin, &width, &height));
    EXPECT_EQ(std::pair(width, height), answered);
  }
  gui->destroy(plugin);

  // Without a display no editor can open: the host hears so at once, not from a blank window.
  for (const char* display : {"", static_cast<const char*>(nullptr)}) {
    env.set("DISPLAY", display);
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
  }
  plugin->destroy(plugin);
}

}  // namespace
