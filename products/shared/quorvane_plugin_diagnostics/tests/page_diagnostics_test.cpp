#include "quorvane_plugin_diagnostics/page_diagnostics.h"

#include <gtest/gtest.h>

#include "async/local_executor.h"
#include "diagnostics_fixture.h"
#include "json/parse.h"
#include "json/write.h"
#include "quorvane_gui_bridge/gui_commands.h"
#include "test_https_server.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The run loop's one-shot callbacks, run when the test says so; a dropped handle cancels.
class TestRunLoop {
 public:
  struct Entry {
    run_loop::Clock::duration delay;
    run_loop::Callback callback;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Entry>> scheduled;
  bool shut_down = false;

  LoadTimerScheduler scheduler() {
    return [this](run_loop::Clock::duration delay, run_loop::Callback callback) {
      if (shut_down) return run_loop::Handle();
      auto entry = std::make_shared<Entry>(Entry{delay, std::move(callback)});
      scheduled.push_back(entry);
      return run_loop::Handle([entry] { entry->cancelled = true; });
    };
  }
  // Runs the latest callback unless it was cancelled.
  void run_latest() {
    const auto entry = scheduled.back();
    if (!entry->cancelled) entry->callback();
  }
  size_t pending() const {
    return std::count_if(scheduled.begin(), scheduled.end(),
                         [](const auto& e) { return !e->cancelled; });
  }
};

json::Value args(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

class PageDiagnosticsTest : public DiagnosticsTest {
 protected:
  std::string issue(std::string_view code, std::string_view stage, std::string_view page_load,
                    uint64_t elapsed_ms) {
    return fmt::format(
        "code={} stage={} page_load={} instance=1 diagnostic_session_id={} elapsed_ms={}", code,
        stage, page_load, diagnostics.session_id(), elapsed_ms);
  }
  std::string command(PageDiagnostics& page, std::string_view text) {
    return json::write_compact(page.handle_page_diagnostic(args(text)));
  }

  // The reports and errors, in order; the debug note of a rendered page is kept apart.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& record : logs.take()) {
      if (record.level == zorv_log::Level::Debug) {
        debug_notes.push_back(record.message);
      } else {
        out.push_back(record.message);
      }
    }
    return out;
  }

  std::vector<std::string> debug_notes;
  PluginDiagnostics diagnostics{config_with_endpoint(kQuietEndpoint)};
  run_loop::Clock::time_point now{};
  PageClock clock = [this] { return now; };
  TestRunLoop run_loop;
  PageDiagnostics page{diagnostics, diagnostics.instance(normal_host()), clock};
};

TEST_F(PageDiagnosticsTest, APageThatRendersInTimeReportsNothing) {
  messages();
  page.show(run_loop.scheduler());
  ASSERT_EQ(run_loop.scheduled.size(), 1u);
  EXPECT_EQ(run_loop.scheduled[0]->delay, 10s);
  for (std::string_view event : {"html", "script", "rendered"})
    EXPECT_EQ(command(page, fmt::format(R"({{"event":"{}"}})", event)), R"({"ok":true})");
  EXPECT_EQ(run_loop.pending(), 0u);  // rendering cancelled the timeout
  page.hide();
  page.show(run_loop.scheduler());
  EXPECT_EQ(run_loop.scheduled.size(), 1u);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(debug_notes, std::vector<std::string>{"page rendered instance=1 diagnostic_session_id=" +
                                                  diagnostics.session_id()});
}

TEST_F(PageDiagnosticsTest, OnlyVisibleTimeCountsAgainstTheBudget) {
  qelt::PageLoadMonitor monitor;
  page.attach_page_load(monitor);
  monitor.record(sylk::PageLoadEvent::Started);  // the monitor's state when the timeout fires
  messages();
  page.show(run_loop.scheduler());
  now += 6s;
  page.hide();
  EXPECT_EQ(run_loop.pending(), 0u);
  now += 60s;
  page.show(run_loop.scheduler());
  page.show(run_loop.scheduler());  // already shown: nothing new
  ASSERT_EQ(run_loop.scheduled.size(), 2u);
  EXPECT_EQ(run_loop.scheduled[1]->delay, 4s);
  now += 4s;
  run_loop.run_latest();
  run_loop.run_latest();  // a timeout is reported once
  EXPECT_EQ(messages(), std::vector<std::string>{issue("gui.page_load_timeout", "webview_requested",
                                                       "started", 10'000)});

  now += 1500ms;
  command(page, R"({"event":"rendered"})");
  command(page, R"({"event":"rendered"})");
  EXPECT_EQ(messages(),
            std::vector<std::string>{issue("gui.page_load_delayed", "rendered", "none", 11'500)});
  page.hide();
  page.show(run_loop.scheduler());  // rendered: no further timeout
  EXPECT_EQ(run_loop.scheduled.size(), 2u);
}

TEST_F(PageDiagnosticsTest, TimeoutWithoutMonitorCarriesNoStateAndNeedsAVisibleLiveWatcher) {
  page.show(run_loop.scheduler());
  now += 10s;
  messages();
  run_loop.run_latest();
  EXPECT_EQ(messages(), std::vector<std::string>{
                            issue("gui.page_load_timeout", "webview_requested", "none", 10'000)});

  // A watcher that is gone: its pending timeout does nothing.
  auto gone =
      std::make_unique<PageDiagnostics>(diagnostics, diagnostics.instance(normal_host()), clock);
  gone->show(run_loop.scheduler());
  run_loop::Callback callback = std::move(run_loop.scheduled.back()->callback);
  gone.reset();
  callback();
  // A run loop that has shut down schedules nothing.
  run_loop.shut_down = true;
  PageDiagnostics late(diagnostics, diagnostics.instance(normal_host()), clock);
  late.show(run_loop.scheduler());
  EXPECT_EQ(messages().size(), 2u);  // the two instance lines only
}

TEST_F(PageDiagnosticsTest, StagesOnlyMoveForwardAndFiveErrorsAreTaken) {
  const auto error_after = [&](std::initializer_list<std::string_view> events) {
    for (std::string_view event : events) EXPECT_EQ(command(page, event), R"({"ok":true})");
    EXPECT_EQ(command(page, R"({"event":"error","detail":"boom"})"), R"({"ok":true})");
  };
  messages();
  error_after({});
  error_after({R"({"event":"html"})"});
  // Not events: ignored.
  error_after({R"({"event":"Rendered"})", R"({"event":5})", R"({"detail":"none"})",
               R"(["event","rendered"])"});
  error_after({R"({"event":"script"})", R"({"event":"html"})"});  // html after script: stays
  error_after({R"({"event":"rendered"})", R"({"event":"script"})", R"({"event":"html"})"});
  error_after({});  // the sixth and seventh are dropped without a line
  error_after({});

  const std::string line =
      "code=gui.frontend_error instance=1 diagnostic_session_id=" + diagnostics.session_id() +
      " reason=boom";
  std::vector<std::string> expected;
  for (std::string_view stage :
       {"webview_requested", "html_started", "html_started", "script_started", "rendered"}) {
    expected.push_back(line);
    expected.push_back(issue("gui.frontend_error", stage, "none", 0));
  }
  EXPECT_EQ(messages(), expected);
}

TEST_F(PageDiagnosticsTest, ErrorDetailIsCutToItsFirst2048Characters) {
  std::string detail;
  for (int i = 0; i < 3000; ++i) detail += (i % 2 == 0) ? "é" : "x";
  messages();
  command(page, R"({"event":"error","detail":")" + detail + R"("})");
  command(page, R"({"event":"error","detail":7})");
  const auto records = logs.take();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].target, "quorvane_plugin_diagnostics::page");
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  const std::string prefix =
      "code=gui.frontend_error instance=1 diagnostic_session_id=" + diagnostics.session_id() +
      " reason=";
  std::string cut;
  for (int i = 0; i < 2048; ++i) cut += (i % 2 == 0) ? "é" : "x";
  EXPECT_EQ(records[0].message, prefix + cut);
  EXPECT_EQ(records[2].message, prefix);
}

// The page's own error, raised in its inline script while it was opened from the bridge.
TEST_F(PageDiagnosticsTest, ErrorDetailLosesTheBridgeTokenAndCannotBreakTheLogLine) {
  messages();
  command(page,
          R"({"event":"error","detail":"TypeError: x\n    at report (http://127.0.0.1:8000/)"
          R"(index.html?bridge=ws%3A%2F%2F127.0.0.1%3A5%2F%3Ftoken%3D0b7c3a52-9d4e-4f61-8a2b-)"
          R"(5c6d7e8f9a01:12:5)\r\u001b[2K\u0085forged"})");
  const auto records = logs.take();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].message,
            "code=gui.frontend_error instance=1 diagnostic_session_id=" + diagnostics.session_id() +
                " reason=TypeError: x\\n    at report (http://127.0.0.1:8000/index.html:12:5)"
                "\\r\\u{1b}[2K\\u{85}forged");
}

// What the page's arguments become in the report the service receives.
TEST_F(PageDiagnosticsTest, ErrorArgumentsOfTheWrongTypeCountAsAbsent) {
  TestHttpsServer server;
  const std::string dsn = server.dsn();
  DiagnosticsProductConfig config = config_with_endpoint(dsn);
  config.known_script_assets = "index-DWmlv32H.js";
  PluginDiagnostics reporting(config);
  reporting.set_trusted_ca_file_for_testing(server.ca_file());
  reporting.retain_instance(normal_host(), false);
  PageDiagnostics watched(reporting, reporting.instance(normal_host()), clock);
  for (std::string_view error :
       {R"({"event":"error","kind":"TypeError","file":"index-DWmlv32H.js","line":12,"column":7})",
        R"({"event":"error","kind":"TypeError","file":"index-DWmlv32H.js","line":-1,"column":3.5})",
        R"({"event":"error","kind":5,"file":"index-DWmlv32H.js","line":"12","column":null})",
        R"({"event":"error","kind":"Error","file":["index-DWmlv32H.js"],"line":1,"column":1})"})
    EXPECT_EQ(command(watched, error), R"({"ok":true})");
  reporting.release_instance();

  ASSERT_TRUE(server.wait_for_requests(4));
  std::vector<std::string> fingerprints;
  for (const auto& request : server.requests()) {
    const std::string payload =
        request.body.substr(request.body.find('\n', request.body.find('\n') + 1) + 1);
    fingerprints.push_back(json::write_compact(*json::parse(payload)->find("fingerprint")));
  }
  EXPECT_EQ(
      fingerprints,
      (std::vector<std::string>{
          R"(["brimlet_pro","gui.frontend_error","TypeError","index-DWmlv32H.js","12","7"])",
          R"(["brimlet_pro","gui.frontend_error","TypeError","index-DWmlv32H.js","unknown","unknown"])",
          R"(["brimlet_pro","gui.frontend_error","unknown","index-DWmlv32H.js","unknown","unknown"])",
          R"(["brimlet_pro","gui.frontend_error","Error","unknown","unknown","unknown"])"}));
}

}  // namespace
TEST_F(PageDiagnosticsTest, ThePageCommandIsRegisteredForTheWebViewAndTheBrowser) {
  auto commands = quorvane_gui_bridge::GuiCommands::create();
  page.register_page_command(*commands);
  EXPECT_NE(commands->qelt()->find("brimlet.page_diagnostic"), nullptr);
  auto browser = commands->browser_command("brimlet.page_diagnostic");
  ASSERT_TRUE(browser.has_value());
  EXPECT_EQ(browser->kind, quorvane_gui_bridge::BrowserCommandKind::Plain);
  // The browser's call reaches the same watcher: after "rendered" a timeout is never armed.
  auto outcome = async::block_on(browser->call(args(R"({"event":"rendered"})"), std::nullopt));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(json::write_compact(*outcome), R"({"ok":true})");
  page.show(run_loop.scheduler());
  EXPECT_EQ(run_loop.pending(), 0u);
}

}  // namespace quorvane_plugin_diagnostics
