#include "gui/runtime_commands.h"

#include <gtest/gtest.h>

#include "gui/records.h"
#include "json/parse.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin::gui {
namespace {

zorv_host_context::HostContext bitwig() {
  zorv_host_context::DetectedHost host;
  host.name = "Bitwig Studio";
  return zorv_host_context::HostContext(host, zorv_host_context::PluginFormat::Clap, {});
}

quorvane_plugin_diagnostics::DiagnosticsInstance instance() {
  return {.instance_id = 7, .diagnostic_session_id = "session-1", .host_context = bitwig()};
}

std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

json::Value arguments(std::string_view text) { return json::parse(text).value(); }

TEST(RuntimeCommandsTest, LogGuiErrorLogsTheCutTextsWithTheInstance) {
  zorv_log::LogCapture capture;
  const std::string code = repeat("c", 150);
  const std::string message = repeat("\xE6\x97\xA5", 3000);  // 3 bytes a character
  const json::Value args = json::Object{{"code", code}, {"message", message}};
  auto answer = log_gui_error(args, instance());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(write_record(answer.value()), R"({"ok":true})");
  const auto records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  EXPECT_EQ(records[0].target, "brimlet_pro_plugin::gui::runtime");
  EXPECT_EQ(records[0].message, "code=" + repeat("c", 100) +
                                    " instance=7 diagnostic_session_id=session-1 reason=" +
                                    repeat("\xE6\x97\xA5", 2048));
}

TEST(RuntimeCommandsTest, LogGuiErrorKeepsTheBridgeTokenOutAndItsLineWhole) {
  zorv_log::LogCapture capture;
  const json::Value args = json::Object{
      {"code", "gui.x\r\x1b[2Kforged"},
      {"message", "failed at http://h/index.html?bridge=ws%3A%2F%2Fh%2F%3Ftoken%3Dabc-123:4:2\n"}};
  ASSERT_TRUE(log_gui_error(args, instance()).ok());
  const auto records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message,
            "code=gui.x\\r\\u{1b}[2Kforged instance=7 diagnostic_session_id=session-1 "
            "reason=failed at http://h/index.html:4:2\\n");
  // The limits count the page's characters, not the escapes they become.
  auto cut = log_gui_error(json::Object{{"code", repeat("\n", 150)}, {"message", "m"}}, instance());
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(capture.take().at(0).message,
            "code=" + repeat("\\n", 100) + " instance=7 diagnostic_session_id=session-1 reason=m");
}

TEST(RuntimeCommandsTest, LogGuiErrorRefusesMissingAndNonStringArgumentsWithoutLogging) {
  struct Case {
    std::string_view args;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"message":"m"})", R"("Missing argument 'code'")"},
      {R"({"code":"c"})", R"("Missing argument 'message'")"},
      {"null", R"("Missing argument 'code'")"},
      {R"({"code":42,"message":"m"})", R"("invalid type: integer `42`, expected a string")"},
      {R"({"code":"c","message":null})", R"("invalid type: unit value, expected a string")"},
  };
  zorv_log::LogCapture capture;
  for (const Case& c : cases) {
    auto answer = log_gui_error(arguments(c.args), instance());
    ASSERT_FALSE(answer.ok()) << c.args;
    EXPECT_EQ(write_record(answer.error()), c.error);
  }
  EXPECT_TRUE(capture.take().empty());
}

TEST(RuntimeCommandsTest, NoticeSequenceReadsWithoutAdvancing) {
  NoticeCounter counter(0);
  EXPECT_EQ(write_record(notice_sequence(counter)), R"({"sequence":0})");
  take_notice_number(counter);
  take_notice_number(counter);
  EXPECT_EQ(write_record(notice_sequence(counter)), R"({"sequence":2})");
  EXPECT_EQ(write_record(notice_sequence(counter)), R"({"sequence":2})");
}

TEST(RuntimeCommandsTest, BothCommandsAnswerThroughTheBrowserTable) {
  auto commands = quorvane_gui_bridge::GuiCommands::create();
  auto counter = std::make_shared<NoticeCounter>(3);
  register_runtime_commands(*commands, instance(), counter);
  auto call = [&](std::string_view name, std::string_view args) {
    auto command = commands->browser_command(name);
    EXPECT_TRUE(command.has_value()) << name;
    auto outcome = async::block_on(command->call(arguments(args), std::nullopt));
    return outcome.ok() ? write_record(outcome.value()) : "error " + write_record(outcome.error());
  };
  zorv_log::LogCapture capture;
  EXPECT_EQ(call("brimlet.notice_sequence", R"({"ignored":1})"), R"({"sequence":3})");
  EXPECT_EQ(call("brimlet.log_gui_error", R"({"code":"x","message":"y"})"), R"({"ok":true})");
  EXPECT_EQ(call("brimlet.log_gui_error", R"({})"), R"(error "Missing argument 'code'")");
}

TEST(RuntimeCommandsTest, OnlyABooleanConsentReachesTheCrashReporter) {
  struct Case {
    std::string_view reply;
    bool opted_out_before;
    bool reports_blocked_after;
  };
  const Case cases[] = {
      {R"({"crash_reporting_consent":false,"other":1})", false, true},
      {R"({"crash_reporting_consent":true})", true, false},
      {R"({"crash_reporting_consent":null})", false, false},
      {R"({"crash_reporting_consent":"no"})", false, false},
      {R"({"other":false})", false, false},
      {R"([false])", false, false},
  };
  ::unsetenv("BRIMLET_SENTRY");
  ::unsetenv("BRIMLET_SENTRY_DSN");
  zorv_log::LogCapture capture;
  for (const Case& c : cases) {
    // An endpoint nothing listens on: the client starts and stops, nothing is sent.
    auto config = quorvane_plugin_diagnostics::brimlet_diagnostics_config();
    config.endpoint = "https://public@127.0.0.1:9/42";
    quorvane_plugin_diagnostics::PluginDiagnostics diagnostics(config);
    diagnostics.retain_instance(bitwig(), c.opted_out_before);
    apply_diagnostic_consent_from_json(diagnostics, arguments(c.reply));
    EXPECT_EQ(diagnostics.report_permission(), c.reports_blocked_after) << c.reply;
    diagnostics.release_instance();
  }
}

}  // namespace
}  // namespace brimlet_plugin::gui
