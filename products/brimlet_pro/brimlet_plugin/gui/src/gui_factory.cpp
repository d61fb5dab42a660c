/*
 * Builds the web-view runtime behind the editor window. The command handler is made first and
 * given its extra commands, then moved into the runtime's configuration with the editor archive,
 * the hub and the edit control. A failed creation is reported to diagnostics and returned as an
 * error. On success telemetry is requested and the runtime is wrapped twice, in BrimletRuntime for
 * telemetry and in DiagnosedRuntime for failure reports.
 */
#include "gui/gui_factory.h"

#include <utility>

#include "brimlet_core_device/settings/product_folders.h"
#include "brimlet_editor_archive/editor_archive.h"
#include "gui/blocking_request.h"
#include "gui/command_dispatcher.h"
#include "gui/runtime.h"
#include "gui/runtime_commands.h"
#include "quorvane_plugin_diagnostics/page_diagnostics.h"
#include "zorv_core_device/managed_gui_commands.h"
#include "zorv_core_device/qelt_gui_runtime.h"
#include "zorv_qelt_gui/system_web_backend.h"

namespace brimlet_plugin::gui {

namespace cap = zorv_clap_adapter;
using quorvane_plugin_diagnostics::GuiFailureKind;
using quorvane_plugin_diagnostics::PageDiagnostics;

namespace {

// Lets the crash reporter follow the consent as soon as the page reads or changes it.
class ConsentFromReplies final : public zorv_core_device::DeviceCommandResultObserver {
 public:
  explicit ConsentFromReplies(quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics)
      : diagnostics_(diagnostics) {}
  void observe(const json::Value& reply) override {
    apply_diagnostic_consent_from_json(diagnostics_, reply);
  }

 private:
  // Held by reference, so the diagnostics object must outlive the command handler that keeps this
  // observer.
  quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics_;
};

}  // namespace

base::Status<std::string> BrimletGuiFactory::can_open() {
  // A configured backend is the one create_gui_runtime passes on, so the system web view's
  // readiness matters only when there is none.
  if (config_.web_view_backend) return base::ok_status<std::string>();
  return zorv_qelt_gui::system_web_backend_ready();
}

cap::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>>
BrimletGuiFactory::create_gui_runtime(const run_loop::RunLoopLocal& run_loop, cap::GuiApi,
                                      bool is_floating, uint32_t width, uint32_t height,
                                      const zorv_qelt_gui::ParentWindowHandle& parent) {
  auto& diagnostics = *config_.diagnostics;
  PageDiagnostics page(diagnostics, config_.instance);
  // Refused before a handler or web view is made. Unlike a failed creation below, this error is
  // returned without a report to diagnostics.
  if (is_floating) return base::err(cap::PluginError::message("unsupported GUI configuration"));

  auto commands = zorv_core_device::create_core_device_qelt_command_handler(
      zorv_core_device::ManagedGuiCommandsConfig{
          .host_context = config_.host_context,
          .descriptor = config_.descriptor,
          .command_handler = std::make_shared<BrimletDeviceCommandHandler>(
              config_.realtime_view, config_.owner_interface, config_.edit_control),
          .resize_handle = config_.resize_handle,
          .web_view_backend = config_.web_view_backend,
          .log_target = kGuiLogTarget,
          .notification_hub = config_.hub,
          .command_result_observer = std::make_shared<ConsentFromReplies>(diagnostics),
      });
  // Both registrations must come before the handler is moved into the runtime's configuration,
  // since this function no longer holds it afterwards.
  page.register_page_command(*commands);
  register_runtime_commands(*commands, config_.instance, config_.notice_counter);

  auto created = zorv_core_device::CoreDeviceQeltGuiRuntime::create(
      run_loop,
      zorv_core_device::CoreDeviceQeltGuiRuntimeConfig{
          .session =
              zorv_qelt_gui::QeltWebViewSessionConfig{
                  .frontend = {zorv_qelt_gui::QeltWebFrontend::Zip{
                      std::string(kEditorScheme), std::string(kEditorStartUrl),
                      brimlet_editor_archive::editor_archive()}},
                  .parent = parent,
                  .plugin_id = std::string(config_.descriptor.id),
                  .width = width,
                  .height = height,
                  .devtools = false,
                  .background_color = kEditorBackground,
                  .backend = config_.web_view_backend,
                  .on_platform_lost =
                      [host_gui = config_.host_gui](std::string_view) {
                        // The lambda captures only host_gui, not the factory, so it does not
                        // depend on the factory's lifetime. The test covers a host without a GUI
                        // interface.
                        if (host_gui) host_gui->closed(true);
                      },
              },
          .snapshot_interval = kParamSnapshotInterval,
          .owner = config_.owner_interface,
          .realtime_view = config_.realtime_view,
          .edit_control = config_.edit_control,
          .hub = config_.hub,
          .commands = std::move(commands),
          .product_name = std::string(brimlet_core_device::settings::kProductFolderName),
          .short_name = std::string(kEditorShortName),
      });
  if (!created.ok()) {
    // The report reads the error first, because the return below moves it out of the result.
    diagnostics.report_gui_failure(config_.instance, GuiFailureKind::creation_failed,
                                   "create_webview", created.error());
    return base::err(std::move(created).error());
  }
  std::unique_ptr<zorv_core_device::CoreDeviceQeltGuiRuntime> runtime =
      std::move(created).value();
  // Taken now, while the runtime is still at hand; it is moved into BrimletRuntime below.
  qelt::PageLoadMonitor page_load = runtime->page_load_monitor();
  // Asked for as soon as the runtime exists, without waiting for show. The destructor of
  // BrimletRuntime sends the matching request to turn it off.
  request_telemetry_visible(config_.edit_control, true);
  page.attach_page_load(std::move(page_load));
  // DiagnosedRuntime::show calls this again after each successful show, so the page diagnostics
  // can be told twice without a hide between.
  page.show(run_loop);
  return std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>(std::make_unique<DiagnosedRuntime>(
      config_.instance, std::make_unique<BrimletRuntime>(std::move(runtime), config_.edit_control),
      diagnostics, std::move(page)));
}

}  // namespace brimlet_plugin::gui
