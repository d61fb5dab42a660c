#include "quorvane_plugin_diagnostics/gui_reports.h"

#include <gtest/gtest.h>

#include "diagnostics_fixture.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using zorv_clap_adapter::PluginError;

TEST(GuiReports, KnownAssetsAreTheStartPageAndTheArchiveScriptsExactly) {
  const std::string_view known =
      "core-Dut2WE1F.js\r\nindex-DWmlv32H.js\nthird-party-licenses-pNNLgof0.js";
  const std::pair<std::string_view, bool> cases[] = {{"index.html", true},
                                                     {"core-Dut2WE1F.js", true},
                                                     {"index-DWmlv32H.js", true},
                                                     {"third-party-licenses-pNNLgof0.js", true},
                                                     {"INDEX.HTML", false},
                                                     {"core-Dut2WE1F.js\r", false},
                                                     {"assets/index-DWmlv32H.js", false},
                                                     {"", false},
                                                     {"evil.js", false}};
  for (const auto& [file, known_file] : cases) {
    const auto matched = match_known_asset(known, file);
    EXPECT_EQ(matched.has_value(), known_file) << file;
    if (matched) {
      EXPECT_EQ(*matched, file);
    }
  }
  EXPECT_FALSE(match_known_asset("", "x.js"));
}

TEST(GuiReports, ReasonsAreVariantNamesOrQuotedEscapedMessages) {
  const std::pair<PluginError, std::string_view> cases[] = {
      {PluginError::invalid_parameter(), "InvalidParameter"},
      {PluginError::invalid_state(), "InvalidState"},
      {PluginError::unsupported_host_gui_threading_model(), "UnsupportedHostGuiThreadingModel"},
      {PluginError::requires_inactive(), "RequiresInactive"},
      {PluginError::message("failed to build webview"), "Message(\"failed to build webview\")"},
      {PluginError::message("a \"b\"\\c\nd\te\x1b"), R"(Message("a \"b\"\\c\nd\te\u{1b}"))"}};
  for (const auto& [error, text] : cases) EXPECT_EQ(plugin_error_reason(error), text);
}

TEST(GuiReports, PageErrorKindsAreTakenOnlyFromTheAcceptedList) {
  for (std::string_view kind :
       {"Error", "URIError", "TypeError", "EvalError", "RangeError", "SyntaxError",
        "ReferenceError", "resource_error", "unhandled_rejection"})
    EXPECT_EQ(normalized_error_kind(std::string(kind)), kind);
  for (std::string_view kind : {"typeerror", "AggregateError", "", "Error "})
    EXPECT_EQ(normalized_error_kind(std::string(kind)), "unknown") << kind;
  EXPECT_EQ(normalized_error_kind(std::nullopt), "unknown");
}

class GuiReportLines : public DiagnosticsTest {};

// The lines are written whether or not anything may be sent (here: no client at all).
TEST_F(GuiReportLines, EveryReportIsLoggedWithItsStageInstanceAndReason) {
  PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
  const DiagnosticsInstance instance = diagnostics.instance(normal_host());
  messages();
  const std::string ids = "instance=1 diagnostic_session_id=" + instance.diagnostic_session_id;

  diagnostics.report_gui_failure(instance, GuiFailureKind::creation_failed, "initial_size",
                                 PluginError::invalid_state());
  diagnostics.report_gui_failure(instance, GuiFailureKind::unsupported_host_threading, "set_parent",
                                 PluginError::message("no \"x11\""));
  diagnostics.report_page_issue(instance, PageLoadTimeout{}, PageStage::html_started, 10'000);
  diagnostics.report_page_issue(instance, PageLoadTimeout{qelt::PageLoadState::Started},
                                PageStage::script_started, 10'001);
  diagnostics.report_page_issue(instance, PageLoadDelayed{}, PageStage::rendered, 12'000);
  diagnostics.report_page_issue(instance, FrontendError{.kind = "TypeError"},
                                PageStage::webview_requested, 0);

  const auto records = logs.take();
  std::vector<std::string> lines;
  for (const auto& record : records) {
    EXPECT_EQ(record.target, "quorvane_plugin_diagnostics::gui_reports");
    lines.push_back(record.message);
  }
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  EXPECT_EQ(records[2].level, zorv_log::Level::Info);
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "code=gui.creation_failed stage=initial_size " + ids + " reason=InvalidState",
          "code=gui.unsupported_host_threading stage=set_parent " + ids +
              " reason=Message(\"no \\\"x11\\\"\")",
          "code=gui.page_load_timeout stage=html_started page_load=none " + ids +
              " elapsed_ms=10000",
          "code=gui.page_load_timeout stage=script_started page_load=started " + ids +
              " elapsed_ms=10001",
          "code=gui.page_load_delayed stage=rendered page_load=none " + ids + " elapsed_ms=12000",
          "code=gui.frontend_error stage=webview_requested page_load=none " + ids +
              " elapsed_ms=0"}));
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
