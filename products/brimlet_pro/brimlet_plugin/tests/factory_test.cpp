#include "brimlet_plugin/factory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "brimlet_plugin/src/instance_assembly.h"
#include "quorvane_product_data/product_data.h"
#include "settings/global_settings.h"
#include "test_support/scratch_home.h"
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
  test_support::ScratchHome home;
  zorv_log::LogCapture logs;
  for (std::string_view id : {"com.quor-vane.brimlet-pro ", " com.quor-vane.brimlet-pro",
                              "COM.QUOR-VANE.BRIMLET-PRO", "com.quor-vane.brimlet", ""}) {
    EXPECT_EQ(brimlet_plugin_factory().create_plugin(id, test_host()), nullptr) << id;
  }
  EXPECT_TRUE(logs.take().empty());
}

TEST(BrimletPluginFactory, AssemblesAnInstanceThatActivatesWithItsEditor) {
  test_support::ScratchHome home;
  auto instance = brimlet_plugin_factory().create_plugin("com.quor-vane.brimlet-pro", test_host());
  ASSERT_NE(instance, nullptr);
  // One editor object is all three of the instance's GUI views.
  auto gui = instance->gui();
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(dynamic_cast<zorv_clap_adapter::PluginGuiExtension*>(gui->query().get()), gui.get());
  EXPECT_EQ(dynamic_cast<zorv_clap_adapter::PluginGuiExtension*>(gui->main_thread().get()),
            gui.get());
  EXPECT_EQ(dynamic_cast<zorv_clap_adapter::PluginGuiExtension*>(gui->api_support().get()),
            gui.get());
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

TEST(BrimletPluginFactory, AFifoOrFolderAtTheUsersFilesNeverHoldsCreation) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    test_support::ScratchHome home;
    // Nothing writes to these FIFOs: a blocking open of either would never return.
    const std::filesystem::path files[] = {
        *quorvane_product_data::settings_file("Brimlet Pro"),
        *quorvane_product_data::product_data_dir("Brimlet Pro") / "user_presets.json"};
    for (const auto& file : files) {
      std::filesystem::create_directories(file.parent_path());
      if (fifo) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      } else {
        std::filesystem::create_directory(file);
      }
    }
    auto instance =
        brimlet_plugin_factory().create_plugin("com.quor-vane.brimlet-pro", test_host());
    ASSERT_NE(instance, nullptr);
    instance->destroy();
    instance.reset();
    for (const auto& file : files) {
      EXPECT_EQ(std::filesystem::symlink_status(file).type(),
                fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
    }
  }
}

TEST(BrimletPluginFactory, AnAdapterThatRefusesTheDeviceIsLoggedAndAnswersNone) {
  test_support::ScratchHome home;
  zorv_log::LogCapture logs;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto instance = assemble_instance(test_host(), [](auto, auto) { return nullptr; });
    EXPECT_EQ(instance, nullptr);
  }
  std::vector<zorv_log::CapturedRecord> factory_lines;
  std::vector<std::string> session_lines;
  for (auto& record : logs.take()) {
    if (record.target == "brimlet_pro_plugin::factory") factory_lines.push_back(record);
    if (record.message.find(" session_") != std::string::npos)
      session_lines.push_back(record.message);
  }
  ASSERT_EQ(factory_lines.size(), 2u);
  EXPECT_EQ(factory_lines[0].level, zorv_log::Level::Error);
  EXPECT_EQ(factory_lines[0].message,
            "Failed to create Brimlet core device plugin adapter: invalid state");
  // The diagnostics count went back to zero each time: each attempt is a session of its own.
  ASSERT_EQ(session_lines.size(), 4u);
  EXPECT_TRUE(session_lines[0].ends_with(" session_epoch=1")) << session_lines[0];
  EXPECT_TRUE(session_lines[1].starts_with("Brimlet session_end status=normal"))
      << session_lines[1];
  EXPECT_TRUE(session_lines[2].ends_with(" session_epoch=2")) << session_lines[2];
  EXPECT_TRUE(session_lines[3].starts_with("Brimlet session_end status=normal"))
      << session_lines[3];
}

TEST(BrimletPluginFactory, ReportingRunsOnlyWithTheStoredConsent) {
  ::unsetenv("BRIMLET_SENTRY");
  ::setenv("BRIMLET_SENTRY_DSN", "https://public@127.0.0.1:9/42", 1);  // never sent to here
  const std::optional<std::optional<bool>> cases[] = {std::nullopt, std::optional<bool>(), false,
                                                      true};
  for (const auto& stored : cases) {
    test_support::ScratchHome home;
    if (stored) {
      brimlet_core_device::settings::BrimletGlobalSettings settings;
      settings.diagnostics.crash_reporting_consent = *stored;
      ASSERT_TRUE(
          brimlet_core_device::settings::save_brimlet_global_settings_blocking(settings).ok());
    }
    zorv_log::LogCapture logs;
    auto instance =
        brimlet_plugin_factory().create_plugin("com.quor-vane.brimlet-pro", test_host());
    ASSERT_NE(instance, nullptr);
    const bool consented = stored && *stored == true;
    EXPECT_EQ(logs.contains("Brimlet Sentry diagnostics enabled"), consented);
    instance.reset();  // the guard releases the instance, which stops the client
    EXPECT_EQ(logs.contains("Brimlet Sentry diagnostics disabled"), consented);
  }
  ::unsetenv("BRIMLET_SENTRY_DSN");
}

}  // namespace
}  // namespace brimlet_plugin
