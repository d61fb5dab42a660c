// The editor's runtime as the GUI shell keeps it, in two layers around the framework's device
// runtime. BrimletRuntime keeps the device's telemetry switched on exactly while the editor can
// be seen (on after a successful show, off after a successful hide and when it goes), so the
// audio side collects meter frames only for a visible page. DiagnosedRuntime feeds the page's
// load watcher and reports the first failure of a runtime's show, size and scale. GUI thread
// (the run-loop thread) only, from creation to drop.
#pragma once

#include <memory>

#include "core_device_interface/sync_device.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_plugin_diagnostics/page_diagnostics.h"
#include "zorv_qelt_gui/gui_runtime.h"

namespace brimlet_plugin::gui {

class BrimletRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  BrimletRuntime(std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime> inner,
                 std::shared_ptr<core_device_interface::EditControl> edit_control);
  // Switches telemetry off, then closes the inner runtime.
  ~BrimletRuntime() override;

  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override;
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal& run_loop) override;
  zorv_clap_adapter::PluginStatus hide() override;

 private:
  std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime> inner_;
  std::shared_ptr<core_device_interface::EditControl> edit_control_;
};

class DiagnosedRuntime final : public zorv_qelt_gui::QeltGuiRuntime {
 public:
  DiagnosedRuntime(quorvane_plugin_diagnostics::DiagnosticsInstance instance,
                   std::unique_ptr<BrimletRuntime> runtime,
                   quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics,
                   quorvane_plugin_diagnostics::PageDiagnostics page);

  // The first call of each is watched: its failure is reported as "gui.creation_failed" with
  // the stage "initial_scale", "initial_size" or "initial_show". Results are unchanged.
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) override;
  // A shown page's load clock runs.
  zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal& run_loop) override;
  // The load clock stops before the page is hidden.
  zorv_clap_adapter::PluginStatus hide() override;

 private:
  void report_first_failure(bool& attempted, std::string_view stage,
                            const zorv_clap_adapter::PluginStatus& result);

  const quorvane_plugin_diagnostics::DiagnosticsInstance instance_;
  std::unique_ptr<BrimletRuntime> runtime_;
  quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics_;
  quorvane_plugin_diagnostics::PageDiagnostics page_;
  bool scale_attempted_ = false;
  bool size_attempted_ = false;
  bool show_attempted_ = false;
};

}  // namespace brimlet_plugin::gui
