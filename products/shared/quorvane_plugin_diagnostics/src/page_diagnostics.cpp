#include "quorvane_plugin_diagnostics/page_diagnostics.h"

#include <optional>
#include <string>

#include "async/future.h"
#include "quorvane_gui_bridge/page_text.h"
#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::page";

using std::chrono::nanoseconds;

std::optional<std::string> string_arg(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  const std::string* text = value != nullptr ? value->as_string() : nullptr;
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

// A text of the page as a report may carry it: never the bridge's token.
std::optional<std::string> page_text_arg(const json::Value& args, std::string_view key) {
  std::optional<std::string> text = string_arg(args, key);
  if (text) text = quorvane_gui_bridge::without_bridge_queries(*text);
  return text;
}

// A non-negative integer; negative and fractional numbers count as absent.
std::optional<uint64_t> count_arg(const json::Value& args, std::string_view key) {
  const json::Value* value = args.find(key);
  const json::Number* number = value != nullptr ? value->as_number() : nullptr;
  return number != nullptr ? number->as_u64() : std::nullopt;
}

uint64_t whole_millis(nanoseconds elapsed) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

struct PageDiagnostics::Record {
  PluginDiagnostics& diagnostics;
  DiagnosticsInstance instance;
  PageClock clock;
  PageStage stage = PageStage::webview_requested;
  std::optional<qelt::PageLoadMonitor> page_load;
  nanoseconds visible_total{0};
  std::optional<run_loop::Clock::time_point> visible_since;
  std::optional<run_loop::Handle> load_timer;
  bool timeout_reported = false;
  uint8_t frontend_errors = 0;

  nanoseconds elapsed() const {
    return visible_total + (visible_since ? clock() - *visible_since : nanoseconds(0));
  }
  void report(const PageIssue& issue) {
    diagnostics.report_page_issue(instance, issue, stage, whole_millis(elapsed()));
  }
};

PageDiagnostics::PageDiagnostics(PluginDiagnostics& diagnostics, DiagnosticsInstance instance,
                                 PageClock clock)
    : record_(std::make_shared<Record>(Record{.diagnostics = diagnostics,
                                              .instance = std::move(instance),
                                              .clock = std::move(clock)})) {}

void PageDiagnostics::attach_page_load(qelt::PageLoadMonitor monitor) {
  record_->page_load = std::move(monitor);
}

void PageDiagnostics::show(const run_loop::RunLoopLocal& run_loop) {
  show([&run_loop](run_loop::Clock::duration delay, run_loop::Callback callback) {
    return run_loop.schedule(delay, std::move(callback));
  });
}

void PageDiagnostics::show(const LoadTimerScheduler& schedule) {
  Record& record = *record_;
  if (record.stage == PageStage::rendered || record.visible_since) return;
  record.visible_since = record.clock();
  if (record.timeout_reported) return;
  const nanoseconds remaining =
      std::max(nanoseconds(kLoadBudget) - record.visible_total, nanoseconds(0));
  // Only a weak reference: the pending timeout never keeps the watcher alive. The handle
  // stored before is dropped, which cancels its callback.
  record.load_timer.reset();
  record.load_timer.emplace(
      schedule(std::chrono::duration_cast<run_loop::Clock::duration>(remaining),
               [weak = std::weak_ptr<Record>(record_)] { page_load_timer_fired(weak); }));
}

void PageDiagnostics::hide() {
  Record& record = *record_;
  record.load_timer.reset();
  if (record.visible_since) {
    record.visible_total += record.clock() - *record.visible_since;
    record.visible_since.reset();
  }
}

void PageDiagnostics::page_load_timer_fired(const std::weak_ptr<Record>& weak) {
  const std::shared_ptr<Record> record = weak.lock();
  if (!record) return;
  if (!record->visible_since || record->stage == PageStage::rendered || record->timeout_reported)
    return;
  record->timeout_reported = true;
  std::optional<qelt::PageLoadState> state;
  if (record->page_load) state = record->page_load->state();
  record->report(PageLoadTimeout{state});
}

json::Value PageDiagnostics::handle_page_diagnostic(const json::Value& args) {
  Record& record = *record_;
  const std::optional<std::string> event = string_arg(args, "event");
  if (event == "html") {
    if (record.stage == PageStage::webview_requested) record.stage = PageStage::html_started;
  } else if (event == "script") {
    if (record.stage != PageStage::rendered) record.stage = PageStage::script_started;
  } else if (event == "rendered") {
    if (record.stage != PageStage::rendered) {
      record.load_timer.reset();
      record.stage = PageStage::rendered;
      ZLOG_DEBUG(kTarget, "page rendered instance={} diagnostic_session_id={}",
                 record.instance.instance_id, record.instance.diagnostic_session_id);
      if (record.timeout_reported) record.report(PageLoadDelayed{});
    }
  } else if (event == "error" && record.frontend_errors < kMaxFrontendErrors) {
    ++record.frontend_errors;
    const std::string detail = string_arg(args, "detail").value_or("");
    ZLOG_ERROR(kTarget, "code=gui.frontend_error instance={} diagnostic_session_id={} reason={}",
               record.instance.instance_id, record.instance.diagnostic_session_id,
               quorvane_gui_bridge::page_text_for_log(detail, kMaxDetailChars));
    record.report(FrontendError{
        .kind = page_text_arg(args, "kind"),
        .file = page_text_arg(args, "file"),
        .line = count_arg(args, "line"),
        .column = count_arg(args, "column"),
    });
  }
  return json::Object{{"ok", true}};
}

void PageDiagnostics::register_page_command(quorvane_gui_bridge::GuiCommands& commands) const {
  commands.register_async(record_->diagnostics.config().page_command,
                          [watcher = std::make_shared<PageDiagnostics>(*this)](json::Value args) {
                            return async::ready(base::Result<json::Value, json::Value>(
                                watcher->handle_page_diagnostic(args)));
                          });
}

}  // namespace quorvane_plugin_diagnostics
