// Watches one editor page from the moment its web view is requested until the page reports
// that it has rendered: the page's own script and resource errors, a page that has not
// rendered after 10 seconds of visible time, and one that renders after that was reported
// become page-issue reports. One per GUI runtime; a shared handle on single-threaded state
// that lives on the GUI (run-loop) thread and is never touched from another.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "json/value.h"
#include "quorvane_plugin_diagnostics/client.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_plugin_diagnostics/page_issue.h"

namespace quorvane_plugin_diagnostics {

// A scheduled one-shot callback; releasing it cancels the callback if it has not run.
class LoadTimer {
 public:
  virtual ~LoadTimer() = default;
};

// What the watcher needs of the run-loop thread: one-shot callbacks after a delay.
class LoadTimerScheduler {
 public:
  // Runs `callback` once on the run-loop thread after `delay`; null (and the callback never
  // runs) when the run loop has been shut down.
  virtual std::unique_ptr<LoadTimer> schedule(std::chrono::nanoseconds delay,
                                              std::function<void()> callback) = 0;

 protected:
  ~LoadTimerScheduler() = default;
};

// The web view's page-load state as the web view's monitor tells it.
using PageLoadStateSource = std::function<PageLoadState()>;

// The monotonic clock visible time is measured with.
using PageClock = std::function<std::chrono::steady_clock::time_point()>;

class PageDiagnostics {
 public:
  // A watcher in stage webview_requested, hidden, with no visible time, no page-load state,
  // no timer, nothing reported and no errors counted.
  PageDiagnostics(PluginDiagnostics& diagnostics, DiagnosticsInstance instance,
                  PageClock clock = std::chrono::steady_clock::now);

  // The web view's page-load state, replacing one attached before.
  void attach_page_load(PageLoadStateSource page_load);
  // The editor became visible: the clock runs and the load timeout is scheduled for what
  // is left of the budget. Nothing once the page has rendered or while already shown.
  void show(LoadTimerScheduler& run_loop);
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
