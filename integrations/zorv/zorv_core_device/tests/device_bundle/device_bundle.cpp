// A loadable CLAP bundle whose instances are CoreDevicePluginAdapter over the test device,
// so that tests drive the device adapters through the CLAP entry as a host does. Each
// plug-in id of its factory stands for one device set-up; the bundle logs to the standard
// location (ZORV_LOG_DIR when set) under the base name "Core Device Test".
#include <array>
#include <memory>
#include <string_view>

#include "zorv_clap_adapter/export.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_core_device/tests/bundle_entry.h"
#include "zorv_core_device/tests/device_bundle/bundle_device.h"
#include "zorv_core_device/tests/device_bundle/bundle_ids.h"
#include "zorv_log/log.h"

namespace {

using namespace zorv_clap_adapter;
namespace device_test = zorv_core_device::testing;
using pelvar_error::StatusCode;

constexpr std::string_view kTarget = "zorv_core_device::tests::device_bundle";

// A stereo effect with a plain, a stepped and a five-option choice parameter.
void effect(device_test::DeviceModel& m) {
  m.params = {device_test::numeric_param(device_test::kLeadingParam, 0.5),
              device_test::numeric_param(device_test::kLinkedParam, 0.0, 10),
              device_test::choice_param(3, 5, 0.5)};
  m.values = {{device_test::kLeadingParam, 0.5}, {device_test::kLinkedParam, 0.0}, {3, 0.5}};
}

struct Setup {
  std::string_view id;
  void (*apply)(device_test::DeviceModel&);
};

constexpr std::array kSetups = {
    Setup{device_test::kEffectId, &effect},
    Setup{device_test::kOutputOnlyId,
          [](device_test::DeviceModel& m) {
            m.audio_inputs = {};
            m.audio_outputs = {2, 2};
          }},
    Setup{device_test::kInputOnlyId,
          [](device_test::DeviceModel& m) {
            m.audio_inputs = {2};
            m.audio_outputs = {};
          }},
    Setup{device_test::kRefusesAsInvalidId,
          [](device_test::DeviceModel& m) { m.activate_error = StatusCode::InvalidArgument; }},
    Setup{device_test::kRefusesId,
          [](device_test::DeviceModel& m) { m.activate_error = StatusCode::Internal; }},
};

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect, PluginFeature::Utility};

class DeviceBundleFactory final : public PluginFactory {
 public:
  uint32_t plugin_count() const override { return static_cast<uint32_t>(kSetups.size()); }
  std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const override {
    if (index >= kSetups.size()) return std::nullopt;
    return PluginDescriptor{.id = kSetups[index].id,
                            .name = kSetups[index].id,
                            .vendor = "Quorvane",
                            .version = "0.0.1",
                            .features = kFeatures};
  }
  std::unique_ptr<PluginInstance> create_plugin(std::string_view plugin_id,
                                                PluginHost host) override {
    const Setup* setup = nullptr;
    for (const Setup& s : kSetups) {
      if (s.id == plugin_id) setup = &s;
    }
    if (setup == nullptr) return nullptr;
    auto model = std::make_shared<device_test::DeviceModel>();
    setup->apply(*model);
    zorv_core_device::CoreDevicePluginRuntime runtime(host);
    auto device = std::make_unique<device_test::BundleDevice>(model, runtime.notification_sink);
    auto adapter = zorv_core_device::CoreDevicePluginAdapter::create(
        std::move(device), {nullptr, nullptr, runtime});
    if (!adapter.ok()) {
      ZLOG_ERROR(kTarget, "core device adapter refused: {}", adapter.error());
      return nullptr;
    }
    return std::move(adapter).value();
  }
};

constexpr PluginLogConfig kLogConfig{LogLocationMode::Standard, "", "Core Device Test", ""};

constinit device_test::TestBundleEntry<DeviceBundleFactory, &kLogConfig> g_entry;
constinit ClapEntryState g_entry_state{&g_entry, &kFileLoggerHooks};

}  // namespace

ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
