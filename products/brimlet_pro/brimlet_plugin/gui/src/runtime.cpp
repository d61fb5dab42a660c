/*
 * Two wrappers around the web-view runtime. BrimletRuntime keeps telemetry in step with visibility
 * through the edit control. DiagnosedRuntime sits around it, tells the page diagnostics about
 * showing and hiding, and reports a failure of the first scale, size or show call. Both hand the
 * inner result back unchanged.
 */
#include "gui/runtime.h"

#include <utility>

#include "gui/blocking_request.h"

namespace brimlet_plugin::gui {

namespace cap = zorv_clap_adapter;
using quorvane_plugin_diagnostics::GuiFailureKind;

BrimletRuntime::BrimletRuntime(std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime> inner,
                               std::shared_ptr<core_device_interface::EditControl> edit_control)
    : inner_(std::move(inner)), edit_control_(std::move(edit_control)) {}

BrimletRuntime::~BrimletRuntime() {
  // Sent while the inner runtime still exists. The explicit reset then tears it down while
  // edit_control_ is still held.
  request_telemetry_visible(edit_control_, false);
  inner_.reset();
}

cap::PluginStatus BrimletRuntime::set_scale(double scale) { return inner_->set_scale(scale); }

cap::PluginStatus BrimletRuntime::set_size(uint32_t width, uint32_t height) {
  return inner_->set_size(width, height);
}

cap::PluginStatus BrimletRuntime::show(const run_loop::RunLoopLocal& run_loop) {
  cap::PluginStatus shown = inner_->show(run_loop);
  // A failed show leaves telemetry as it was, and so does a failed hide below.
  if (shown.ok()) request_telemetry_visible(edit_control_, true);
  return shown;
}

cap::PluginStatus BrimletRuntime::hide() {
  cap::PluginStatus hidden = inner_->hide();
  if (hidden.ok()) request_telemetry_visible(edit_control_, false);
  return hidden;
}

// Diagnostics is kept by reference and must outlive this object.
DiagnosedRuntime::DiagnosedRuntime(quorvane_plugin_diagnostics::DiagnosticsInstance instance,
                                   std::unique_ptr<BrimletRuntime> runtime,
                                   quorvane_plugin_diagnostics::PluginDiagnostics& diagnostics,
                                   quorvane_plugin_diagnostics::PageDiagnostics page)
    : instance_(std::move(instance)),
      runtime_(std::move(runtime)),
      diagnostics_(diagnostics),
      page_(std::move(page)) {}

void DiagnosedRuntime::report_first_failure(bool& attempted, std::string_view stage,
                                            const cap::PluginStatus& result) {
  // The flag is set whatever the result, so only the first call can report. A success followed by
  // a failure reports nothing, and two failures give one report.
  const bool first = !std::exchange(attempted, true);
  if (first && !result.ok()) {
    diagnostics_.report_gui_failure(instance_, GuiFailureKind::creation_failed, stage,
                                    result.error());
  }
}

cap::PluginStatus DiagnosedRuntime::set_scale(double scale) {
  cap::PluginStatus scaled = runtime_->set_scale(scale);
  report_first_failure(scale_attempted_, "initial_scale", scaled);
  return scaled;
}

cap::PluginStatus DiagnosedRuntime::set_size(uint32_t width, uint32_t height) {
  cap::PluginStatus sized = runtime_->set_size(width, height);
  report_first_failure(size_attempted_, "initial_size", sized);
  return sized;
}

cap::PluginStatus DiagnosedRuntime::show(const run_loop::RunLoopLocal& run_loop) {
  cap::PluginStatus shown = runtime_->show(run_loop);
  if (shown.ok()) page_.show(run_loop);
  report_first_failure(show_attempted_, "initial_show", shown);
  return shown;
}

cap::PluginStatus DiagnosedRuntime::hide() {
  // Unlike in show, the page diagnostics are told first, whether or not the inner hide succeeds.
  page_.hide();
  return runtime_->hide();
}

}  // namespace brimlet_plugin::gui
