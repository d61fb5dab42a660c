// Watches one editor page from the moment its web view is requested until the page reports
// that it has rendered: the page's own script and resource errors, a page that has not
// rendered after 10 seconds of visible time, and one that renders after that was reported
// become page-issue reports. One per GUI runtime; a shared handle on single-threaded state
// that lives on the GUI (run-loop) thread and is never touched from another.
#pragma once

#include <functional>
#include <memory>

#include "json/value.h"
#include "qelt/page_load_monitor.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_plugin_diagnostics/page_issue.h"
#include "run_loop/run_loop.h"

namespace quorvane_plugin_diagnostics {

// The monotonic clock visible time is measured with (the run loop's).
using PageClock = std::function<run_loop::Clock::time_point()>;

// Schedules a one-shot callback on the run-loop thread after a delay; dropping the handle
// cancels it, and after shutdown the handle is empty and the callback never runs.
using LoadTimerScheduler =
    std::function<run_loop::Handle(run_loop::Clock::duration, run_loop::Callback)>;

class PageDiagnostics {
 public:
  // A watcher in stage webview_requested, hidden, with no visible time, no page-load state,
  // no timer, nothing reported and no errors counted.
  PageDiagnostics(PluginDiagnostics& diagnostics, DiagnosticsInstance instance,
                  PageClock clock = run_loop::Clock::now);

  // The web view's page-load monitor, replacing one attached before.
  void attach_page_load(qelt::PageLoadMonitor monitor);
  // The editor became visible: the clock runs and the load timeout is scheduled on the run
  // loop for what is left of the budget. Nothing once the page has rendered or while
  // already shown.
  void show(const run_loop::RunLoopLocal& run_loop);
  // The same with the scheduling given (tests drive the timeout by hand).
  void show(const LoadTimerScheduler& schedule);
  // The editor became hidden: the timeout is cancelled and the clock stops.
  void hide();

  // The page command: {"event": "html" | "script" | "rendered" | "error", and for errors
  // "detail", "kind", "file", "line", "column"}. Always answers {"ok": true}.
  json::Value handle_page_diagnostic(const json::Value& args);

  // Visible time budget before the load timeout, and error events taken per watcher.
  static constexpr std::chrono::seconds kLoadBudget{10};
  static constexpr uint8_t kMaxFrontendErrors = 5;
  // Characters (Unicode scalar values) of an error's detail written to the log.
  static constexpr size_t kMaxDetailChars = 2048;

 private:
  struct Record;
  static void page_load_timer_fired(const std::weak_ptr<Record>& weak);

  std::shared_ptr<Record> record_;
};

}  // namespace quorvane_plugin_diagnostics
