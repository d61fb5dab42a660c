// A loadable CLAP bundle whose instances are the core device adapter over the test bundle's
// effect device with an editor, so that a host opens the device framework's editors in a real
// web view: the framework's device editor runtime over a small test page, or the built-in
// inspector. The bundle logs to the standard location (ZORV_LOG_DIR when set) under the base
// name "Core Device GUI Test".
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "zorv_clap_adapter/export.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_clap_adapter/interface/entry.h"
#include "zorv_clap_adapter/interface/factory.h"
#include "zorv_core_device/inspector_gui.h"
#include "zorv_core_device/managed_gui_commands.h"
#include "zorv_core_device/plugin_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_core_device/qelt_gui_runtime.h"
#include "zorv_core_device/tests/bundle_entry.h"
#include "zorv_core_device/tests/device_bundle/bundle_device.h"
#include "zorv_core_device/tests/gui_device_bundle/gui_bundle_ids.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/controller.h"

namespace {

using namespace zorv_clap_adapter;
namespace cdi = core_device_interface;
namespace device_test = zorv_core_device::testing;
using pelvar_error::PelvarError;

constexpr std::string_view kTarget = "zorv_core_device::tests::gui_device_bundle";

// The page: subscribes to device events and backend errors, edits parameter 0 in one gesture,
// logs the answer, where it runs and the next parameter snapshot it receives, and finally asks
// for a new window size, which the host reports, so that a test knows the page is done.
constexpr std::string_view kPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><title>Device editor test page</title></head>
<body><p>device editor test page</p>
<script>
(async function () {
  const log = (message, data) =>
    window.invoke('write_to_log', { entry: { message: message, level: 'info', data: data } });
  try {
    // A snapshot lists every parameter; an edit's own push lists only the one edited.
    let onSnapshot = null;
    const events = new window.Channel((message) => {
      if (onSnapshot && message && message.type === 'parameter' &&
          message.payload.values.length === 3) {
        onSnapshot(message.payload.values);
        onSnapshot = null;
      }
    });
    await window.invoke('subscribe_device_events', { channel: events.toIPC() });
    const errors = new window.Channel((message) => log('page: backend error', message));
    await window.invoke('subscribe_backend_errors', { channel: errors.toIPC() });
    await log('page: subscribed');
    const run = (command) => window.invoke('execute_device_command', { request: { command: command } });
    await run({ type: 'core.param_edit.begin', param_id: 0 });
    const answer = await run({ type: 'core.param_edit.value', param_id: 0, normalized_value: 0.75 });
    await run({ type: 'core.param_edit.end', param_id: 0 });
    await log('page: edit answered', answer);
    await log('page: runs in', await window.invoke('get_frontend_runtime_context'));
    await log('page: parameter snapshot',
              await new Promise((resolve) => { onSnapshot = resolve; }));
  } catch (error) {
    await log('page: failed: ' + (error && error.message));
  }
  await window.invoke('request_gui_resize', { request: { width: 700, height: 500 } });
})();
</script></body></html>
)page";

// The editor's write path: the test device's edit control, reporting each gesture and value
// to the device's notification sink as a device does.
class NotifyingEditControl final : public cdi::EditControl {
 public:
  NotifyingEditControl(std::shared_ptr<device_test::DeviceModel> model,
                       std::shared_ptr<cdi::DeviceNotificationSink> sink)
      : inner_(std::move(model)), sink_(std::move(sink)) {}

  base::Status<PelvarError> begin_param_gesture(uint32_t id) override {
    BASE_TRY(inner_.begin_param_gesture(id));
    sink_->send(cdi::ParamGestureBegin{id});
    return base::Unit{};
  }
  base::Result<cdi::ParamValueSet, PelvarError> set_param_value(
      uint32_t id, cdi::ParamValueInput input) override {
    auto set = inner_.set_param_value(id, std::move(input));
    if (set.ok()) sink_->send(cdi::ParamValueChanged{set->text, {}, set->value, id, true});
    return set;
  }
  base::Status<PelvarError> end_param_gesture(uint32_t id) override {
    BASE_TRY(inner_.end_param_gesture(id));
    sink_->send(cdi::ParamGestureEnd{id});
    return base::Unit{};
  }
  async::Future<base::Result<cdi::DeviceResponse, PelvarError>> handle_request(
      cdi::DeviceRequest request) override {
    return inner_.handle_request(std::move(request));
  }

 private:
  device_test::TestEditControl inner_;
  std::shared_ptr<cdi::DeviceNotificationSink> sink_;
};

// What the device's parts are for an editor.
struct DeviceParts {
  std::shared_ptr<cdi::OwnerInterface> owner;
  std::shared_ptr<cdi::RealtimeView> view;
  std::shared_ptr<cdi::EditControl> edit;
};

// The product side of a device editor, as a product's own GUI factory would be.
class EditorPageFactory final : public zorv_qelt_gui::QeltGuiFactory {
 public:
  EditorPageFactory(HostContext host_context, PluginDescriptor descriptor, DeviceParts device,
                    std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> hub,
                    std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize)
      : host_context_(std::move(host_context)),
        descriptor_(descriptor),
        device_(std::move(device)),
        hub_(std::move(hub)),
        resize_(std::move(resize)) {}

  PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>> create_gui_runtime(
      const run_loop::RunLoopLocal& run_loop, GuiApi, bool, uint32_t width, uint32_t height,
      const zorv_qelt_gui::ParentWindowHandle& parent) override {
    auto commands = zorv_core_device::create_core_device_qelt_command_handler(
        zorv_core_device::ManagedGuiCommandsConfig{
            .host_context = host_context_,
            .descriptor = descriptor_,
            .command_handler = zorv_core_device::create_standard_core_device_command_handler(
                device_.owner, device_.view, device_.edit),
            .resize_handle = resize_,
            .log_target = "zorv_core_device::tests::gui_page",
            .notification_hub = hub_,
        });
    auto runtime = zorv_core_device::CoreDeviceQeltGuiRuntime::create(
        run_loop,
        zorv_core_device::CoreDeviceQeltGuiRuntimeConfig{
            .session = {.frontend = {zorv_qelt_gui::QeltWebFrontend::Html{std::string(kPage)}},
                        .parent = parent,
                        .plugin_id = std::string(descriptor_.id),
                        .width = width,
                        .height = height},
            .snapshot_interval = std::chrono::milliseconds(16),
            .owner = device_.owner,
            .realtime_view = device_.view,
            .edit_control = device_.edit,
            .hub = hub_,
            .commands = std::move(commands),
            .product_name = "Core Device GUI Test",
            .short_name = "Core Device"});
    if (!runtime.ok()) return base::err(std::move(runtime).error());
    return std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>(std::move(runtime).value());
  }

 private:
  HostContext host_context_;
  PluginDescriptor descriptor_;
  DeviceParts device_;
  std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> hub_;
  std::shared_ptr<zorv_qelt_gui::QeltGuiResizeHandle> resize_;
};

constexpr PluginFeature kFeatures[] = {PluginFeature::AudioEffect, PluginFeature::Utility};

PluginDescriptor descriptor_of(std::string_view id) {
  return PluginDescriptor{
      .id = id, .name = id, .vendor = "Quorvane", .version = "0.0.1", .features = kFeatures};
}

class GuiDeviceBundleFactory final : public PluginFactory {
 public:
  uint32_t plugin_count() const override { return 2; }
  std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const override {
    if (index == 0) return descriptor_of(device_test::kEditorPageId);
    if (index == 1) return descriptor_of(device_test::kInspectorId);
    return std::nullopt;
  }
  std::unique_ptr<PluginInstance> create_plugin(std::string_view plugin_id,
                                                PluginHost host) override {
    const bool page = plugin_id == device_test::kEditorPageId;
    if (!page && plugin_id != device_test::kInspectorId) return nullptr;
    const PluginDescriptor descriptor =
        descriptor_of(page ? device_test::kEditorPageId : device_test::kInspectorId);
    auto model = std::make_shared<device_test::DeviceModel>();
    model->params = {device_test::numeric_param(0, 0.5), device_test::numeric_param(1, 0.0, 10),
                     device_test::choice_param(3, 5, 0.5)};
    model->values = {{0, 0.5}, {1, 0.0}, {3, 0.5}};
    zorv_core_device::CoreDevicePluginRuntime runtime(host);
    auto edit = std::make_shared<NotifyingEditControl>(model, runtime.notification_sink);
    auto device =
        std::make_unique<device_test::BundleDevice>(model, runtime.notification_sink, edit);
    DeviceParts parts{device->owner_interface(), device->realtime_view(), edit};

    std::shared_ptr<PluginGuiExtension> gui;
    if (page) {
      auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(
          800, 600, zorv_qelt_gui::GuiSizeLimits{400, 300, 1600, 1200}, host.gui);
      gui = zorv_qelt_gui::QeltGuiController::make(
          std::make_unique<EditorPageFactory>(host.host_context, descriptor, parts, runtime.gui_hub,
                                              *resize),
          *resize, host.host_context);
    } else {
      gui = zorv_core_device::create_inspector_gui(descriptor, parts.owner, parts.view, parts.edit,
                                                   host, "test build");
    }
    auto adapter = zorv_core_device::CoreDevicePluginAdapter::create(std::move(device),
                                                                     {gui, nullptr, runtime});
    if (!adapter.ok()) {
      ZLOG_ERROR(kTarget, "core device adapter refused: {}", adapter.error());
      return nullptr;
    }
    return std::move(adapter).value();
  }
};

constexpr PluginLogConfig kLogConfig{LogLocationMode::Standard, "", "Core Device GUI Test", ""};

constinit device_test::TestBundleEntry<GuiDeviceBundleFactory, &kLogConfig> g_entry;
constinit ClapEntryState g_entry_state{&g_entry, &kFileLoggerHooks};

}  // namespace

ZORV_CLAP_EXPORT_ENTRY(g_entry_state)
