// Reports as the service receives them: over HTTPS to a loopback server with a CA of the
// test's own, which the client is told to trust (certificate checks stay on).
#include <gtest/gtest.h>

#include <thread>

#include "diagnostics_fixture.h"
#include "json/parse.h"
#include "json/write.h"
#include "quorvane_plugin_diagnostics/src/https_sender.h"
#include "test_https_server.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using zorv_clap_adapter::PluginError;

// The event of one envelope: header line, item header line, payload.
json::Value event_of(const ReceivedRequest& request) {
  const std::string& body = request.body;
  const size_t first = body.find('\n');
  const size_t second = body.find('\n', first + 1);
  EXPECT_NE(second, std::string::npos);
  const std::string item = body.substr(first + 1, second - first - 1);
  std::string payload = body.substr(second + 1);
  EXPECT_TRUE(payload.ends_with('\n'));
  payload.pop_back();
  EXPECT_NE(item.find("\"length\":" + std::to_string(payload.size())), std::string::npos) << item;
  auto parsed = json::parse(payload);
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? std::move(parsed).value() : json::Value();
}

std::string text_at(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = &value;
  for (std::string_view key : path) {
    at = at->find(key);
    if (at == nullptr) return "<absent>";
  }
  return at->as_string() ? *at->as_string() : json::write_compact(*at);
}

class ReportDeliveryTest : public DiagnosticsTest {
 protected:
  DiagnosticsProductConfig config() {
    DiagnosticsProductConfig c = config_with_endpoint(dsn);
    c.known_script_assets = "core-Dut2WE1F.js\nindex-DWmlv32H.js";
    return c;
  }

  TestHttpsServer server;
  std::string dsn = server.dsn();
  PluginDiagnostics diagnostics{config()};

  void SetUp() override {
    DiagnosticsTest::SetUp();
    diagnostics.set_trusted_ca_file_for_testing(server.ca_file());
  }
};

TEST_F(ReportDeliveryTest, NothingIsSentWithoutAConsentedInstanceOutsideValidationHosts) {
  const DiagnosticsInstance instance = diagnostics.instance(normal_host());
  const auto fail = [&](std::string_view stage) {
    diagnostics.report_gui_failure(instance, GuiFailureKind::creation_failed, stage,
                                   PluginError::invalid_state());
  };
  fail("no_instance");
  diagnostics.retain_instance(normal_host(), true);
  fail("opted_out");
  diagnostics.release_instance();
  ::setenv("BRIMLET_SENTRY", "0", 1);
  diagnostics.retain_instance(normal_host(), false);
  fail("kill_switch");
  diagnostics.release_instance();
  ::unsetenv("BRIMLET_SENTRY");
  diagnostics.retain_instance(validation_host(), false);
  fail("validation_host");
  // A blocked report did not use up the kind's one report.
  diagnostics.retain_instance(normal_host(), false);
  fail("initial_show");
  diagnostics.release_instance();
  diagnostics.release_instance();  // closes the client, which sends what it holds first

  ASSERT_TRUE(server.wait_for_requests(1));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_at(event_of(requests[0]), {"tags", "stage"}), "initial_show");
}

TEST_F(ReportDeliveryTest, TwoCreationFailuresSendOneGroupedEventWithoutStackOrImages) {
  diagnostics.retain_instance(host_context("Bitwig Studio", zorv_host_context::HostKind::Unknown,
                                           zorv_host_context::HostVersion{5, 1}),
                              false);
  const DiagnosticsInstance instance = diagnostics.instance(normal_host());
  for (int i = 0; i < 2; ++i) {
    diagnostics.report_gui_failure(instance, GuiFailureKind::creation_failed, "initial_size",
                                   PluginError::invalid_state());
  }
  diagnostics.release_instance();
  EXPECT_EQ(
      logs.count("code=gui.creation_failed stage=initial_size instance=1 diagnostic_session_id=" +
                 diagnostics.session_id() + " reason=InvalidState"),
      2u);

  ASSERT_TRUE(server.wait_for_requests(1));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/42/envelope/");
  EXPECT_EQ(request.headers.at("content-type"), "application/x-sentry-envelope");
  EXPECT_EQ(request.headers.at("x-sentry-auth"),
            "Sentry sentry_version=7, sentry_key=public, "
            "sentry_client=quorvane.plugin-diagnostics/1.0.0");

  const json::Value event = event_of(request);
  EXPECT_EQ(text_at(event, {"fingerprint"}), R"(["brimlet_pro","gui.creation_failed"])");
  EXPECT_EQ(text_at(event, {"release"}), "brimlet-pro@1.0.2");
  EXPECT_EQ(text_at(event, {"environment"}), "production");
  EXPECT_EQ(text_at(event, {"level"}), "error");
  EXPECT_EQ(text_at(event, {"message", "formatted"}), "gui.creation_failed");
  EXPECT_EQ(text_at(event, {"server_name"}), "<absent>");
  EXPECT_EQ(text_at(event, {"stacktrace"}), "<absent>");
  EXPECT_EQ(text_at(event, {"threads", "values"}), "[]");
  EXPECT_EQ(text_at(event, {"debug_meta", "images"}), "[]");
  EXPECT_EQ(text_at(event, {"contexts", "device", "name"}), "<absent>");
  EXPECT_EQ(text_at(event, {"contexts", "os", "type"}), "os");
  // Process scope (the session's host, retained first) and the report's own instance.
  EXPECT_EQ(
      text_at(event, {"tags"}),
      R"({"code":"gui.creation_failed","host.name":"Bitwig Studio","host.version":"unknown",)"
      R"("os.arch":"x86_64","os.name":"linux","os.version":"unknown","plugin.format":"unknown",)"
      R"("product":"brimlet_pro","stack":"zorv","stage":"initial_size"})");
  EXPECT_EQ(text_at(event, {"extra"}), R"({"diagnostic_session_id":")" + diagnostics.session_id() +
                                           R"(","instance_id":1,"session_epoch":1})");
}

TEST_F(ReportDeliveryTest, PageIssuesAreSentWithinTheirPerProcessLimits) {
  diagnostics.retain_instance(normal_host(), false);
  const DiagnosticsInstance instance = diagnostics.instance(normal_host());
  const FrontendError errors[] = {
      {.kind = "TypeError", .file = "index-DWmlv32H.js", .line = 12, .column = 7},
      {.kind = "TypeError", .file = "/home/alice/notes.js", .line = 12, .column = 7},
      {.kind = "typeerror", .file = "index.html", .line = 0, .column = 10'000'000},
      {.kind = "resource_error", .file = "core-Dut2WE1F.js", .line = 10'000'001},
      {},
      {.kind = "Error"},
      {.kind = "Error"},
  };
  for (const FrontendError& error : errors)
    diagnostics.report_page_issue(instance, error, PageStage::script_started, 40);
  diagnostics.report_page_issue(instance, PageLoadTimeout{qelt::PageLoadState::Started},
                                PageStage::html_started, 10'000);
  diagnostics.report_page_issue(instance, PageLoadTimeout{}, PageStage::html_started, 10'000);
  diagnostics.release_instance();

  ASSERT_TRUE(server.wait_for_requests(6));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  std::vector<std::string> fingerprints;
  std::vector<std::string> extras;
  for (const auto& request : requests) {
    const json::Value event = event_of(request);
    fingerprints.push_back(text_at(event, {"fingerprint"}));
    json::Value extra = *event.find("extra");
    extra.as_object()->erase("diagnostic_session_id");
    extras.push_back(json::write(extra, {.sort_keys = true}));
  }
  EXPECT_EQ(
      fingerprints,
      (std::vector<std::string>{
          R"(["brimlet_pro","gui.frontend_error","TypeError","index-DWmlv32H.js","12","7"])",
          R"(["brimlet_pro","gui.frontend_error","TypeError","unknown","unknown","unknown"])",
          R"(["brimlet_pro","gui.frontend_error","unknown","index.html","unknown","10000000"])",
          R"(["brimlet_pro","gui.frontend_error","resource_error","core-Dut2WE1F.js","unknown","unknown"])",
          R"(["brimlet_pro","gui.frontend_error","unknown","unknown","unknown","unknown"])",
          R"(["brimlet_pro","gui.page_load_timeout","unknown","unknown","unknown","unknown"])"}));
  EXPECT_EQ(
      extras,
      (std::vector<std::string>{
          R"({"asset":"index-DWmlv32H.js","column":7,"elapsed_ms":40,"instance_id":1,"line":12,"session_epoch":1})",
          R"({"elapsed_ms":40,"instance_id":1,"session_epoch":1})",
          R"({"asset":"index.html","column":10000000,"elapsed_ms":40,"instance_id":1,"session_epoch":1})",
          R"({"asset":"core-Dut2WE1F.js","elapsed_ms":40,"instance_id":1,"session_epoch":1})",
          R"({"elapsed_ms":40,"instance_id":1,"session_epoch":1})",
          R"({"elapsed_ms":10000,"instance_id":1,"session_epoch":1})"}));
  const json::Value timeout = event_of(requests[5]);
  EXPECT_EQ(text_at(timeout, {"tags", "webview.page_load"}), "started");
  EXPECT_EQ(text_at(timeout, {"tags", "error.kind"}), "unknown");
  EXPECT_EQ(text_at(event_of(requests[0]), {"tags", "stage"}), "script_started");
}

TEST_F(ReportDeliveryTest, MainThreadEventsKeepTheirStackAndNameOnlyOurOwnImage) {
  diagnostics.retain_instance(normal_host(), false);
  diagnostics.detach_main_thread();
  diagnostics.attach_main_thread();
  diagnostics.retain_instance(validation_host(), false);  // blocks GUI reports, not these
  std::thread([&] {
    diagnostics.report_main_thread_violation("gui.show", host_context("REAPER"));
  }).join();
  diagnostics.release_instance();
  diagnostics.release_instance();

  ASSERT_TRUE(server.wait_for_requests(2));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json::Value detach = event_of(requests[0]);
  EXPECT_EQ(text_at(detach, {"fingerprint"}),
            R"(["brimlet_pro","clap.main_thread_detach_without_attach"])");
  EXPECT_EQ(text_at(detach, {"tags", "api"}), "entry.detach_main_thread");
  EXPECT_EQ(text_at(detach, {"extra", "expected_thread_id"}), "unset");
  // No host tags given: those of the latest instance.
  EXPECT_EQ(text_at(detach, {"tags", "host.name"}), "Bitwig Studio");

  const json::Value violation = event_of(requests[1]);
  EXPECT_EQ(text_at(violation, {"tags", "code"}), "clap.main_thread_violation");
  EXPECT_EQ(text_at(violation, {"tags", "api"}), "gui.show");
  EXPECT_EQ(text_at(violation, {"tags", "host.name"}), "REAPER");
  EXPECT_TRUE(
      text_at(violation, {"message", "formatted"}).starts_with("Host is misbehaving: Brimlet"));
  EXPECT_NE(text_at(violation, {"extra", "current_thread_id"}),
            text_at(violation, {"extra", "expected_thread_id"}));

  const json::Array& frames = *violation.find("threads")
                                   ->find("values")
                                   ->as_array()
                                   ->at(0)
                                   .find("stacktrace")
                                   ->find("frames")
                                   ->as_array();
  ASSERT_FALSE(frames.empty());
  size_t in_app = 0;
  for (const json::Value& frame : frames) {
    EXPECT_EQ(text_at(frame, {"package"}).find('/'), std::string::npos)
        << json::write_compact(frame);
    in_app += text_at(frame, {"in_app"}) == "true";
  }
  EXPECT_GT(in_app, 0u);
  const json::Array& images = *violation.find("debug_meta")->find("images")->as_array();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(text_at(images[0], {"type"}), "elf");
  EXPECT_EQ(text_at(images[0], {"code_file"}), "quorvane_plugin_diagnostics_tests");
  EXPECT_EQ(text_at(images[0], {"debug_id"}).size(), 36u);
}

TEST_F(ReportDeliveryTest, AServerTheSystemRootsDoNotVouchForGetsNothing) {
  PluginDiagnostics untrusting(config());
  untrusting.retain_instance(normal_host(), false);
  untrusting.report_gui_failure(untrusting.instance(normal_host()), GuiFailureKind::creation_failed,
                                "initial_show", PluginError::invalid_state());
  ASSERT_TRUE(server.wait_for_failed_handshakes(1));
  untrusting.release_instance();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReportDeliveryTest, ClosingWaitsOutsideTheStateLock) {
  server.hold_responses();
  diagnostics.retain_instance(normal_host(), false);
  diagnostics.report_gui_failure(diagnostics.instance(normal_host()),
                                 GuiFailureKind::creation_failed, "initial_show",
                                 PluginError::invalid_state());
  ASSERT_TRUE(server.wait_for_requests(1));  // and left unanswered

  const std::string late = "Brimlet Sentry diagnostics did not finish shutting down in time";
  std::thread closer([&] { diagnostics.release_instance(); });
  // As soon as the client is out of the state, other calls go on; the close itself still
  // waits for the unanswered upload.
  while (!diagnostics.report_permission()) std::this_thread::yield();
  EXPECT_FALSE(logs.contains(late));
  closer.join();
  EXPECT_TRUE(logs.contains(late));
  server.release();
}

TEST(ReportProxy, HttpsProxyFirstThenHttpProxyElseDirect) {
  const char* names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
  for (const char* name : names) ::unsetenv(name);
  EXPECT_EQ(report_proxy_from_environment(), std::nullopt);
  ::setenv("http_proxy", "http://d:1", 1);
  EXPECT_EQ(report_proxy_from_environment(), "http://d:1");
  ::setenv("HTTP_PROXY", "http://c:1", 1);
  EXPECT_EQ(report_proxy_from_environment(), "http://c:1");
  ::setenv("https_proxy", "", 1);  // empty counts as unset
  EXPECT_EQ(report_proxy_from_environment(), "http://c:1");
  ::setenv("https_proxy", "http://b:1", 1);
  EXPECT_EQ(report_proxy_from_environment(), "http://b:1");
  ::setenv("HTTPS_PROXY", "http://a:1", 1);
  EXPECT_EQ(report_proxy_from_environment(), "http://a:1");
  for (const char* name : names) ::unsetenv(name);
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
