#include "brimlet_plugin/factory.h"

#include <gtest/gtest.h>

#include "brimlet_plugin/src/instance_assembly.h"
#include "private_home.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin {
namespace {

using zorv_clap_adapter::PluginHost;

PluginHost test_host() {
  zorv_host_context::DetectedHost detected;
  detected.name = "Test Host";
  return PluginHost{zorv_clap_adapter::HostContext(detected, zorv_clap_adapter::PluginFormat::Clap, {}),
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

TEST(BrimletPluginFactory, ListsOnlyBrimletProAtIndexZero) {
  const BrimletPluginFactory& factory = brimlet_plugin_factory();
  EXPECT_EQ(factory.plugin_count(), 1u);
  const auto first = factory.plugin_descriptor(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->id, "com.quor-vane.brimlet-pro");
  EXPECT_EQ(first->name, "Brimlet Pro");
  for (uint32_t index : {1u, 2u, UINT32_MAX}) {
    EXPECT_FALSE(factory.plugin_descriptor(index).has_value()) << index;
  }
}

TEST(BrimletPluginFactory, RefusesEveryOtherIdWithoutALogLine) {
  testing::PrivateHome home;
  zorv_log::LogCapture logs;
  for (std::string_view id : {"com.quor-vane.brimlet-pro ", " com.quor-vane.brimlet-pro",
                              "COM.QUOR-VANE.BRIMLET-PRO", "com.quor-vane.brimlet", ""}) {
    EXPECT_EQ(brimlet_plugin_factory().create_plugin(id, test_host()), nullptr) << id;
  }
  EXPECT_TRUE(logs.take().empty());
}

TEST(BrimletPluginFactory, AssemblesAnInstanceThatActivatesWithoutAGui) {
  testing::PrivateHome home;
  auto instance = brimlet_plugin_factory().create_plugin("com.quor-vane.brimlet-pro", test_host());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->gui(), nullptr);
  ASSERT_NE(instance->params(), nullptr);
  EXPECT_EQ(instance->params()->param_count(), 10u);
  EXPECT_NE(instance->state(), nullptr);
  EXPECT_NE(instance->audio_ports(), nullptr);
  EXPECT_NE(instance->render(), nullptr);
  EXPECT_NE(instance->tail(), nullptr);
  ASSERT_NE(instance->latency(), nullptr);

  // The default device (16x linear phase, limiter) at 48 kHz.
  auto inactive = instance->initialize_processor();
  ASSERT_TRUE(inactive.ok());
  auto active = instance->activate({nullptr, 48000.0, 32, 512}, std::move(inactive).value());
  ASSERT_TRUE(active.ok()) << active.error().display();
  EXPECT_EQ(instance->latency()->latency_frames(), 86u);
  ASSERT_TRUE(instance->deactivate(std::move(active->processor)).ok());
  instance->destroy();
}

TEST(BrimletPluginFactory, AnAdapterThatRefusesTheDeviceIsLoggedAndAnswersNone) {
  zorv_log::LogCapture logs;
  auto instance = assemble_instance(test_host(), [](auto) { return nullptr; });
  EXPECT_EQ(instance, nullptr);
  const auto records = logs.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  EXPECT_EQ(records[0].target, "brimlet_pro_plugin::factory");
  EXPECT_EQ(records[0].message, "Failed to create Brimlet core device plugin adapter: invalid state");
}

}  // namespace
}  // namespace brimlet_plugin
