// A device-backed plug-in instance over the test device and host, for the adapter tests.
#pragma once

#include <gtest/gtest.h>

#include "test_device.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/processor_adapter.h"

namespace zorv_core_device::testing {

struct Instance {
  std::shared_ptr<DeviceModel> model = std::make_shared<DeviceModel>();
  TestHost host;
  // What the device reports to goes through runtime->notification_sink.
  std::optional<CoreDevicePluginRuntime> runtime;
  TestDevice* device = nullptr;
  std::unique_ptr<CoreDevicePluginAdapter> adapter;

  zorv_clap_adapter::PluginResult<std::unique_ptr<CoreDevicePluginAdapter>> create(
      zorv_clap_adapter::PluginFormat format = zorv_clap_adapter::PluginFormat::Clap) {
    runtime.emplace(host.plugin_host(format));
    auto owned = std::make_unique<TestDevice>(model);
    device = owned.get();
    return CoreDevicePluginAdapter::create(std::move(owned), {nullptr, nullptr, *runtime});
  }

  // Creates the adapter; the test fails when it is refused.
  CoreDevicePluginAdapter& build(
      zorv_clap_adapter::PluginFormat format = zorv_clap_adapter::PluginFormat::Clap) {
    auto created = create(format);
    EXPECT_TRUE(created.ok());
    adapter = std::move(created).value();
    return *adapter;
  }

  zorv_clap_adapter::PluginResult<zorv_clap_adapter::ActivationResult> activate(
      uint32_t max_frames = 256, std::shared_ptr<zorv_clap_adapter::HostTail> tail = nullptr) {
    zorv_clap_adapter::ActivationConfig config{std::move(tail), 48000.0, 1, max_frames};
    return adapter->activate(config, std::move(adapter->initialize_processor()).value());
  }

  // Activates and gives the processor adapter (owned by `active`).
  ProcessorAdapter& activated(uint32_t max_frames = 256,
                              std::shared_ptr<zorv_clap_adapter::HostTail> tail = nullptr) {
    auto result = activate(max_frames, std::move(tail));
    EXPECT_TRUE(result.ok());
    active = std::move(result->processor);
    return *active->as_any().downcast<ProcessorAdapter>();
  }

  std::unique_ptr<zorv_clap_adapter::ActiveProcessor> active;
};

}  // namespace zorv_core_device::testing
