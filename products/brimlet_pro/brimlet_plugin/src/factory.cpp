#include "brimlet_plugin/factory.h"

#include <utility>

#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_core_device/help_document/help_document.h"
#include "brimlet_plugin/descriptor.h"
#include "brimlet_plugin/src/instance_assembly.h"
#include "process_launch/program_launcher.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_log/log.h"

namespace brimlet_plugin {

namespace {

// No data, trivial destructor: a constant-initialised object needs no exit-time code.
constinit BrimletPluginFactory g_factory;

brimlet_core_device::BrimletDeviceServices device_services() {
  quorvane_support_file::DiagnosticContext context;
  // Not yet: the rest of the context comes from the instance's diagnostics record once the
  // plug-in keeps one.
  context.plugin_version = std::string(BRIMLET_DESCRIPTOR.version);
  return brimlet_core_device::BrimletDeviceServices{
      .launcher = process_launch::system_launcher(),
      .product_page_url = std::string(BRIMLET_DESCRIPTOR.url),
      .help_document = &brimlet_core_device::help_document::HELP_DOCUMENT,
      .diagnostic_context = std::move(context),
  };
}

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
                           [](std::shared_ptr<core_device_interface::DeviceNotificationSink> sink)
                               -> std::unique_ptr<core_device_interface::Device> {
                             return brimlet_core_device::BrimletDevice::new_boxed(
                                 std::move(sink), device_services());
                           });
}

std::unique_ptr<zorv_clap_adapter::PluginInstance> assemble_instance(
    const zorv_clap_adapter::PluginHost& host, const DeviceMaker& make_device) {
  // The runtime only needs to outlive the adapter's construction: the adapter keeps the host
  // notification sink, the device keeps the bridge (and with it the GUI notification hub).
  zorv_core_device::CoreDevicePluginRuntime runtime(host);
  std::unique_ptr<core_device_interface::Device> device = make_device(runtime.notification_sink);
  // Not yet: the editor GUI and the diagnostics keep-alive guard join here when the editor
  // and diagnostics exist; until then the instance has no GUI extension.
  zorv_core_device::CoreDevicePluginAdapterConfig config{nullptr, nullptr, runtime};
  auto adapter = zorv_core_device::CoreDevicePluginAdapter::create(std::move(device), config);
  if (!adapter.ok()) {
    ZLOG_ERROR(kFactoryLogTarget, "Failed to create Brimlet core device plugin adapter: {}",
               adapter.error());
    return nullptr;
  }
  return std::move(adapter).value();
}

}  // namespace brimlet_plugin
