#include "brimlet_plugin/factory.h"

#include <utility>

#include "brimlet_core_device/brimlet_device.h"
#include "brimlet_core_device/help_document/help_document.h"
#include "brimlet_plugin/descriptor.h"
#include "brimlet_plugin/diagnostics_guard.h"
#include "brimlet_plugin/src/instance_assembly.h"
#include "gui/custom_events.h"
#include "gui/editor.h"
#include "gui/gui_factory.h"
#include "gui/notice_counter.h"
#include "process_launch/program_launcher.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnosed_gui.h"
#include "settings/global_settings.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/controller.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace brimlet_plugin {

namespace {

// No data, trivial destructor: a constant-initialised object needs no exit-time code.
constinit BrimletPluginFactory g_factory;

// The editor opens at this size and keeps within these limits (width before height).
constexpr uint32_t kEditorWidth = 1151;
constexpr uint32_t kEditorHeight = 658;
constexpr zorv_qelt_gui::GuiSizeLimits kEditorLimits{750, 500, 2760, 1260};

// The real launcher, the plug-in's own web page and the embedded user guide.
brimlet_core_device::BrimletDeviceServices device_services() {
  return brimlet_core_device::BrimletDeviceServices{
      .launcher = process_launch::system_launcher(),
      .product_page_url = std::string(BRIMLET_DESCRIPTOR.url),
      .help_document = &brimlet_core_device::help_document::HELP_DOCUMENT,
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
                           [](std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
                              quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics)
                               -> std::unique_ptr<core_device_interface::Device> {
                             return brimlet_core_device::BrimletDevice::new_boxed(
                                 std::move(sink), std::move(diagnostics), device_services());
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
      make_device(runtime.notification_sink, instance);
  // No device: the adapter refuses the instance below, and there is nothing to edit.
  auto owner_interface = device ? device->owner_interface() : nullptr;
  auto realtime_view = device ? device->realtime_view() : nullptr;
  auto edit_control = device ? device->edit_control() : nullptr;

  // One counter orders the editor's events and the relayed latency notices.
  auto notice_counter = std::make_shared<gui::NoticeCounter>(0);
  gui::install_brimlet_custom_event_encoder(*runtime.gui_hub, host.host_context, notice_counter);
  auto resize_handle = zorv_qelt_gui::QeltGuiResizeHandle::create(kEditorWidth, kEditorHeight,
                                                                  kEditorLimits, host.gui);
  std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> editor;
  if (device && resize_handle.ok()) {
    auto controller = zorv_qelt_gui::QeltGuiController::make(
        std::make_unique<gui::BrimletGuiFactory>(gui::BrimletGuiFactoryConfig{
            .host_context = host.host_context,
            .instance = instance,
            .descriptor = BRIMLET_DESCRIPTOR,
            .owner_interface = owner_interface,
            .realtime_view = realtime_view,
            .edit_control = edit_control,
            .hub = runtime.gui_hub,
            .resize_handle = resize_handle.value(),
            .notice_counter = notice_counter,
            .diagnostics = &diagnostics,
            .host_gui = host.gui,
        }),
        resize_handle.value(), host.host_context);
    editor = std::make_shared<gui::BrimletEditorGui>(
        std::make_shared<quorvane_plugin_diagnostics::DiagnosedGui>(instance, std::move(controller),
                                                                    runtime.gui_hub, diagnostics),
        edit_control, runtime.notification_sink, notice_counter);
  } else if (!resize_handle.ok()) {
    // Only a broken limits constant gets here: the instance then has no editor.
    ZLOG_ERROR(kFactoryLogTarget, "Failed to create Brimlet GUI resize handle: {}",
               resize_handle.error());
  }
  zorv_core_device::CoreDevicePluginAdapterConfig config{std::move(editor), std::move(guard),
                                                         runtime};
  auto adapter = zorv_core_device::CoreDevicePluginAdapter::create(std::move(device), config);
  if (!adapter.ok()) {
    ZLOG_ERROR(kFactoryLogTarget, "Failed to create Brimlet core device plugin adapter: {}",
               adapter.error());
    return nullptr;
  }
  return std::move(adapter).value();
}

}  // namespace brimlet_plugin
