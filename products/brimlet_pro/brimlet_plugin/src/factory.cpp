#include "brimlet_plugin/factory.h"

#include <utility>

#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_plugin/descriptor.h"
#include "brimlet_plugin/diagnostics_guard.h"
#include "brimlet_plugin/src/instance_assembly.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "settings/global_settings.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_log/log.h"

namespace brimlet_plugin {

namespace {

// No data, trivial destructor: a constant-initialised object needs no exit-time code.
constinit BrimletPluginFactory g_factory;

}  // namespace

BrimletPluginFactory& brimlet_plugin_factory() { return g_factory; }

std::optional<zorv_clap_adapter::PluginDescriptor> BrimletPluginFactory::plugin_descriptor(
    uint32_t index) const {
  if (index != 0) return std::nullopt;
  return BRIMLET_DESCRIPTOR;
}

std::unique_ptr<zorv_clap_adapter::PluginInstance> BrimletPluginFactory::create_plugin(
    std::string_view plugin_id, zorv_clap_adapter::PluginHost host) {
  // The host handle is dropped with the refusal; the adapter's init reports it.
  if (plugin_id != BRIMLET_DESCRIPTOR.id) return nullptr;
  return assemble_instance(host,
                           [](std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
                              quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics)
                               -> std::unique_ptr<core_device_interface::Device> {
                             return brimlet_core_device::BrimletDevice::new_boxed(
                                 std::move(sink), std::move(diagnostics));
                           });
}

std::unique_ptr<zorv_clap_adapter::PluginInstance> assemble_instance(
    const zorv_clap_adapter::PluginHost& host, const DeviceMaker& make_device) {
  // Reports only with the user's consent; settings that cannot be read give none.
  const bool opted_out = brimlet_core_device::settings::load_brimlet_diagnostic_settings_blocking()
                             .crash_reporting_consent != true;
  auto& diagnostics = quorvane_plugin_diagnostics::BRIMLET_DIAGNOSTICS;
  diagnostics.retain_instance(host.host_context, opted_out);
  // From here on the guard balances the retain, whatever happens to the instance.
  auto guard = std::make_shared<BrimletDiagnosticsGuard>();
  quorvane_plugin_diagnostics::DiagnosticsInstance instance =
      diagnostics.instance(host.host_context);

  // The runtime only needs to outlive the adapter's construction: the adapter keeps the host
  // notification sink, the device keeps the bridge (and with it the GUI notification hub).
  zorv_core_device::CoreDevicePluginRuntime runtime(host);
  std::unique_ptr<core_device_interface::Device> device =
      make_device(runtime.notification_sink, std::move(instance));
  // Not yet: the editor GUI joins here when the editor exists; until then the instance has
  // no GUI extension.
  zorv_core_device::CoreDevicePluginAdapterConfig config{nullptr, std::move(guard), runtime};
  auto adapter = zorv_core_device::CoreDevicePluginAdapter::create(std::move(device), config);
  if (!adapter.ok()) {
    ZLOG_ERROR(kFactoryLogTarget, "Failed to create Brimlet core device plugin adapter: {}",
               adapter.error());
    return nullptr;
  }
  return std::move(adapter).value();
}

}  // namespace brimlet_plugin
