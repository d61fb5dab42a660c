/*
 * Tests the commands that a plug-in's GUI may call, through both of their entrances. The fixture
 * builds one command set, serves it to a web view over a recording backend, and also calls it as a
 * browser connection would. Both helpers bring the answer into the same text form, so one expected
 * string can be checked against either route. Commands that act on the host window exist only for
 * the web view, and subscriptions only when a notification hub is given. Session state belongs to
 * one command set, so building again starts afresh.
 */
#include "zorv_core_device/managed_gui_commands.h"

#include "zorv_core_device/gui_session_state_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/local_executor.h"
#include "device_page_fixture.h"
#include "json/parse.h"
#include "json/write.h"
#include "zorv_log/log_capture.h"
#include "zorv_qelt_gui/tests/fake_host_gui.h"

namespace zorv_core_device {
namespace {

using quorvane_gui_bridge::GuiCommands;
using quorvane_gui_bridge::LivenessToken;
using quorvane_gui_bridge::NotificationSender;

// The text has to be valid JSON, because the result is dereferenced straight away.
json::Value parse(std::string_view text) { return *json::parse(text, {.positions = false}); }

// Keeps each observed reply as compact JSON, so that a test can compare both the content and the
// number of calls.
struct RecordingObserver final : DeviceCommandResultObserver {
  std::vector<std::string> seen;
  void observe(const json::Value& reply) override { seen.push_back(json::write_compact(reply)); }
};

// The host is fixed and only the format varies; the names set here come back in the answer of
// get_frontend_runtime_context.
zorv_clap_adapter::HostContext host_context(zorv_clap_adapter::PluginFormat format) {
  zorv_host_context::DetectedHost host;
  host.name = "Bitwig Studio";
  host.process_name = "bitwig-studio";
  host.kind = zorv_host_context::HostKind::BitwigStudio;
  return zorv_clap_adapter::HostContext(host, format, {});
}

// A command set over the test device, served to a web view over the recording backend and
// called as a browser would call it.
class ManagedGuiCommandsTest : public testing::DevicePageFixture {
 protected:
  void SetUp() override {
    DevicePageFixture::SetUp();
    // Parameter 3 is the one that the get command reads below, which is where its 0.500000 text
    // comes from.
    model->values = {{3, 0.5}};
  }

  // Replaces the command set and the web view, so a test may call it again to get a fresh window.
  // With with_hub false the configuration gets a null hub, which leaves the subscription commands
  // out.
  std::shared_ptr<GuiCommands> build(bool with_hub = true) {
    auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(
        800, 600, {400, 300, 1600, 1200}, std::make_shared<zorv_qelt_gui::testing::FakeHostGui>());
    commands = create_core_device_qelt_command_handler(ManagedGuiCommandsConfig{
        .host_context = host_context(zorv_clap_adapter::PluginFormat::Clap),
        .descriptor = {.id = "com.quorvane.test", .name = "Test Device"},
        .command_handler = create_standard_core_device_command_handler(owner, view, edit),
        .resize_handle = std::move(resize).value(),
        .web_view_backend = backend,
        .log_target = "test::page",
        .notification_hub = with_hub ? hub : nullptr,
        .command_result_observer = observer,
    });
    // The command set has to exist first, because the page message hook is taken from it while the
    // web view is being built.
    make_webview([&](sylk::WebViewBuilder& builder) {
      builder.set_page_message_handler(qelt::page_message_hook(commands->qelt()));
    });
    // Only now is there a web view to hand over; commands such as focus_host_window act through
    // this dispatch.
    commands->qelt()->set_webview(webview->dispatch());
    return commands;
  }

  // The page calls `command`; the answer as {"result":…} or {"error":"text"}.
  std::string page_call(std::string_view command, std::string_view args) {
    // The answer to a page is a script that calls one of two callbacks, the first to resolve and
    // the second to reject. The prefix tells which one it was.
    const std::string script = page_call_script(command, args);
    constexpr std::string_view kResolved = "window.__QELT_INTERNALS__.invoke[1](";
    constexpr std::string_view kRejected = "window.__QELT_INTERNALS__.invoke[2](new Error(";
    if (script.starts_with(kResolved)) {
      // Cuts off the prefix and the one closing parenthesis: invoke[1]({"ok":true}) becomes
      // {"result":{"ok":true}}.
      return R"({"result":)" +
             script.substr(kResolved.size(), script.size() - kResolved.size() - 1) + "}";
    }
    if (script.starts_with(kRejected)) {
      // Two closing parentheses go here, that of Error and that of the call, which leaves the
      // quoted message.
      return R"({"error":)" +
             script.substr(kRejected.size(), script.size() - kRejected.size() - 2) + "}";
    }
    // Neither form matched, so the raw script is returned and shows up in the failed comparison.
    return script;
  }
  // A browser calls `command`; the answer in the same form, or "unavailable".
  std::string browser_call(std::string_view command, std::string_view args,
                           std::optional<NotificationSender> sender = {}) {
    // An empty optional means that the command is not offered to browsers at all, which differs
    // from a command that fails.
    std::optional<quorvane_gui_bridge::BrowserCommand> found = commands->browser_command(command);
    if (!found) return "unavailable";
    // The call is asynchronous; block_on runs it to its end on this thread, so the answer is ready
    // for the comparison.
    qelt::CommandOutcome outcome = async::block_on(found->call(parse(args), std::move(sender)));
    return outcome.ok() ? R"({"result":)" + json::write_compact(*outcome) + "}"
                        : R"({"error":)" + json::write_compact(outcome.error()) + "}";
  }

  std::shared_ptr<CoreDeviceGuiNotificationHub> hub =
      std::make_shared<CoreDeviceGuiNotificationHub>();
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  std::shared_ptr<GuiCommands> commands;
};

TEST_F(ManagedGuiCommandsTest, EveryCommandAnswersAlikeInTheWebViewAndInABrowser) {
  build();
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view answer;
  };
  // The outer "result" or "error" is added by the two helpers. For a device command, the "ok" and
  // "result" inside it are the command's own envelope around the device's reply. Unknown arguments
  // are ignored, while a missing or wrongly typed one is an error text and not a crash.
  const Case cases[] = {
      {"get_plugin_info", "{}", R"({"result":{"plugin_name":"Test Device"}})"},
      {"get_frontend_runtime_context", R"({"ignored":1})",
       R"({"result":{"hostFamily":"bitwig-studio","hostName":"Bitwig Studio","os":"linux",)"
       R"("pluginFormat":"unknown","processName":"bitwig-studio"}})"},
      {"execute_device_command",
       R"({"request":{"command":{"type":"core.param.value.get","param_id":3}}})",
       R"({"result":{"ok":true,"result":{"ok":true,"text":"0.500000","value":0.5}}})"},
      {"execute_device_command", R"({"request":{"command":{"type":"brimlet.set_phase_mode"}}})",
       R"({"error":"[UNIMPLEMENTED] Custom core device command is not handled"})"},
      {"execute_device_command",
       R"({"request":{"command":{"type":"core.param_edit.value","param_id":3}}})",
       R"({"error":"[INVALID_ARGUMENT] missing parameter value"})"},
      {"execute_device_command", R"({"command":{"type":"core.param.list"}})",
       R"({"error":"Missing argument 'request'"})"},
      {"execute_device_command", R"({"request":"core.param.list"})",
       R"({"error":"invalid type: string \"core.param.list\", expected struct ExecuteCommandRequest"})"},
      {"write_to_log", R"({"request":{"message":"m"}})", R"({"error":"Missing argument 'entry'"})"},
      {"write_to_log", R"({"entry":{"level":"warn"}})", R"({"error":"missing field `message`"})"},
      {"write_to_log", R"({"entry":{"message":"m"}})", R"({"result":{"ok":true}})"},
      {"get_gui_session_state", R"({"request":{"key":5}})",
       R"({"error":"invalid type: integer `5`, expected a string"})"},
      {"set_gui_session_state", R"({"request":{"key":"k"}})",
       R"({"error":"missing field `value`"})"},
  };
  // Each case runs once per route against the same command set, so the cases must not change what
  // a later one reads.
  for (const Case& c : cases) {
    EXPECT_EQ(page_call(c.command, c.args), c.answer) << c.command << " " << c.args;
    EXPECT_EQ(browser_call(c.command, c.args), c.answer) << c.command << " " << c.args;
  }
  // Only the one successful device command was seen by the observer (twice: page, browser).
  EXPECT_EQ(observer->seen,
            (std::vector<std::string>(2, R"({"ok":true,"text":"0.500000","value":0.5})")));
  // The edit without a value was refused before it reached the edit control.
  EXPECT_TRUE(model->edits.empty());

  // Web-view-only commands: a browser cannot call them.
  for (std::string_view only_here :
       {"focus_host_window", "request_gui_resize", "begin_gui_resize_drag", "end_gui_resize_drag",
        "apply_native_cursor"}) {
    EXPECT_EQ(browser_call(only_here, "{}"), "unavailable") << only_here;
  }
  EXPECT_EQ(page_call("focus_host_window", "{}"), R"({"result":{"ok":true}})");
  EXPECT_EQ(page_call("apply_native_cursor", R"({"cursorIntent":"text","reason":"test"})"),
            R"({"result":{"applied":true,"ok":true}})");
  // One call only, from the page; the refused browser attempt never got as far as the backend.
  EXPECT_EQ(backend->args("focus_parent", view_id).size(), 1u);
  // A call that outlives its web view.
  const qelt::WebViewDispatch gone = webview->dispatch();
  webview.reset();
  // No page is left to send the call, so the command is looked up and run directly with the old
  // dispatch. It has to end in an error value and not touch the destroyed view.
  const qelt::CommandOutcome late =
      async::block_on(commands->qelt()
                          ->find("focus_host_window")
                          ->call(qelt::CommandContext("focus_host_window", json::Object{}, gone)));
  EXPECT_EQ(json::write_compact(late.error()), R"("focus_parent failed: WebView is closed")");
}

TEST_F(ManagedGuiCommandsTest, TheRuntimeContextNamesTheFormatAndLinux) {
  // Clap has no name of its own in this context and is reported as "unknown".
  const std::pair<zorv_clap_adapter::PluginFormat, std::string_view> formats[] = {
      {zorv_clap_adapter::PluginFormat::Vst3, "vst3"},
      {zorv_clap_adapter::PluginFormat::Au, "au"},
      {zorv_clap_adapter::PluginFormat::Aax, "aax"},
      {zorv_clap_adapter::PluginFormat::Clap, "unknown"},
  };
  for (const auto& [format, name] : formats) {
    const json::Value context = frontend_runtime_context(host_context(format));
    // The compact form of a JSON string keeps its quotes, so the expected name is quoted too.
    EXPECT_EQ(json::write_compact(*context.find("pluginFormat")), fmt::format("\"{}\"", name));
    EXPECT_EQ(json::write_compact(*context.find("os")), "\"linux\"");
  }
}

TEST_F(ManagedGuiCommandsTest, SessionStateKeepsExactKeysPerCommandSetWithinItsBound) {
  build();
  struct Step {
    std::string_view command;
    std::string_view request;
    std::string_view answer;
  };
  // Keys are compared exactly: " a" and "a" are two keys, and the leading space is not trimmed. A
  // key made up only of white space still counts as empty, including the Unicode space U+3000. A
  // key that was never set reads as null, just like one set to null. The steps depend on each
  // other and have to run in this order.
  const Step steps[] = {
      {"set_gui_session_state", R"({"key":" a","value":[1,{"b":null}]})",
       R"({"result":{"ok":true}})"},
      {"get_gui_session_state", R"({"key":"a"})", R"({"result":{"value":null}})"},
      {"get_gui_session_state", R"({"key":" a"})", R"({"result":{"value":[1,{"b":null}]}})"},
      {"set_gui_session_state", R"({"key":" a","value":"second"})", R"({"result":{"ok":true}})"},
      {"get_gui_session_state", R"({"key":" a"})", R"({"result":{"value":"second"}})"},
      {"set_gui_session_state", R"({"key":"n","value":null})", R"({"result":{"ok":true}})"},
      {"get_gui_session_state", R"({"key":"n"})", R"({"result":{"value":null}})"},
      {"set_gui_session_state", R"({"key":"","value":1})",
       R"({"error":"GUI session state key must not be empty"})"},
      {"get_gui_session_state", "{\"key\":\" \\t\\u3000\"}",
       R"({"error":"GUI session state key must not be empty"})"},
  };
  for (const Step& s : steps) {
    // Doubled braces are literal ones in a fmt string, so the request lands inside {"request":…}.
    const std::string args = fmt::format(R"({{"request":{}}})", s.request);
    EXPECT_EQ(page_call(s.command, args), s.answer) << s.command << " " << s.request;
  }
  // Both tables share one store.
  EXPECT_EQ(browser_call("get_gui_session_state", R"({"request":{"key":" a"}})"),
            R"({"result":{"value":"second"}})");

  // A page cannot grow the store past its bound; what it kept stays.
  const std::string half(GuiSessionStateStore::kMaxBytes / 2, 'x');
  const std::string big = fmt::format(R"({{"request":{{"key":"big","value":"{}"}}}})", half);
  // Set twice on purpose: if the old value still counted during a replacement, the second call
  // would go over the bound.
  EXPECT_EQ(browser_call("set_gui_session_state", big), R"({"result":{"ok":true}})");
  EXPECT_EQ(browser_call("set_gui_session_state", big), R"({"result":{"ok":true}})")
      << "replacing a key counts only the new value";
  const std::string other = fmt::format(R"({{"request":{{"key":"other","value":"{}"}}}})", half);
  EXPECT_EQ(browser_call("set_gui_session_state", other),
            R"({"error":"GUI session state is full: the page may keep at most 1048576 bytes"})");
  // The refused value was not stored, not even in part.
  EXPECT_EQ(browser_call("get_gui_session_state", R"({"request":{"key":"other"}})"),
            R"({"result":{"value":null}})");

  // Each window starts empty.
  build();
  // This key held "second" in the command set before, so a null answer shows that the store was
  // not carried over.
  EXPECT_EQ(page_call("get_gui_session_state", R"({"request":{"key":" a"}})"),
            R"({"result":{"value":null}})");
}

TEST_F(ManagedGuiCommandsTest, SubscriptionsExistOnlyWithAHubAndReachItsPushes) {
  build(/*with_hub=*/false);
  // The two routes report a missing command differently: the page gets an error answer, while the
  // browser lookup finds nothing.
  EXPECT_EQ(page_call("subscribe_device_events", R"({"channel":"__CHANNEL__:4"})"),
            R"({"error":"Command not found: subscribe_device_events"})");
  EXPECT_EQ(browser_call("subscribe_backend_errors", "{}"), "unavailable");

  build();
  // Both are sent before anyone has subscribed. The hub has to hold on to the latest custom event
  // and the pending error and deliver them on subscription.
  hub->notify_custom_event(std::make_shared<const std::any>(json::Value("latest")));
  hub->report_backend_error("gui.test", "pending");
  EXPECT_EQ(page_call("subscribe_device_events", "{}"),
            R"({"error":"Missing argument 'channel' for command 'subscribe_device_events'"})");
  // Scripts up to this point belong to earlier calls; only those from here on are searched for
  // pushes.
  const size_t before = scripts().size();
  EXPECT_EQ(page_call("subscribe_device_events", R"({"channel":"__CHANNEL__:4"})"),
            R"({"result":{"ok":true}})");
  EXPECT_EQ(page_call("subscribe_backend_errors", R"({"channel":"__CHANNEL__:5"})"),
            R"({"result":{"ok":true}})");
  // Sent after the subscription, so this one arrives live and not from what the hub retained.
  hub->notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(3, 0.25)});
  std::string pushed;
  // Collects the scripts that carry channel messages and joins them into one text. The checks
  // below look only for the payloads, so they do not depend on the order or on the wrapping around
  // each message.
  for (size_t i = before; i < scripts().size(); ++i) {
    if (scripts()[i].find("__CHANNEL__") != std::string::npos ||
        scripts()[i].find("\"index\"") != std::string::npos) {
      pushed += scripts()[i] + "\n";
    }
  }
  EXPECT_NE(pushed.find(R"({"payload":"latest","type":"custom"})"), std::string::npos) << pushed;
  EXPECT_NE(
      pushed.find(R"({"code":"gui.test","message":"pending","type":"pelvar.backend_error.v1"})"),
      std::string::npos)
      << pushed;
  EXPECT_NE(
      pushed.find(
          R"({"payload":{"type":"param-values","values":[{"param_id":3,"value":0.25}]},"type":"parameter"})"),
      std::string::npos)
      << pushed;

  // A browser connection is handed the retained event while it subscribes.
  auto alive = std::make_shared<const LivenessToken>();
  std::vector<std::string> browser_got;
  // Stands in for a browser connection: it records each message and returns a unit status to
  // report that delivery worked.
  NotificationSender browser(alive, [&](const json::Value& message) {
    browser_got.push_back(json::write_compact(message));
    return base::Status<json::Value>(base::Unit{});
  });
  // A browser subscribes through its sender and needs no channel argument, so null will do here,
  // whereas the page was refused without one.
  EXPECT_EQ(browser_call("subscribe_device_events", "null", browser), R"({"result":{"ok":true}})");
  // Exactly one message: the parameter values pushed earlier are not replayed to a late
  // subscriber.
  EXPECT_EQ(browser_got, std::vector<std::string>{R"({"payload":"latest","type":"custom"})"});
}

TEST_F(ManagedGuiCommandsTest, PageLogLinesGoUnderTheirTargetAtTheirLevel) {
  zorv_log::LogCapture capture;
  build();
  struct Case {
    std::string_view entry;
    zorv_log::Level level;
    std::string_view target;
    std::string_view text;
  };
  // Without a level a line is logged at Debug, and a missing, null or blank target falls back to
  // the configured "test::page". A target with other text is kept as it is, spaces included. Data
  // is appended as compact JSON with its keys sorted, and null data adds nothing. The level may
  // also be an object with the level as its key, and the whole entry may be an array in the order
  // message, level, target, data.
  const Case cases[] = {
      {R"({"message":"hello"})", zorv_log::Level::Debug, "test::page", "hello"},
      {R"({"message":"hello","target":"   "})", zorv_log::Level::Debug, "test::page", "hello"},
      {R"({"message":"hello","data":{"b":2,"a":1}})", zorv_log::Level::Debug, "test::page",
       R"(hello data={"a":1,"b":2})"},
      {R"({"message":"hello","data":null})", zorv_log::Level::Debug, "test::page", "hello"},
      {R"({"message":"m","level":"warn","target":"page","data":[1,2]})", zorv_log::Level::Warn,
       "page", "m data=[1,2]"},
      {R"({"message":"e","level":{"error":null},"target":" page "})", zorv_log::Level::Error,
       " page ", "e"},
      {R"(["t","trace",null,null])", zorv_log::Level::Trace, "test::page", "t"},
  };
  for (const Case& c : cases) {
    // Empties the capture, so that lines logged by build or by an earlier case do not count
    // towards this one.
    capture.take();
    EXPECT_EQ(browser_call("write_to_log", fmt::format(R"({{"entry":{}}})", c.entry)),
              R"({"result":{"ok":true}})");
    const std::vector<zorv_log::CapturedRecord> records = capture.take();
    // An assertion and not an expectation, because the checks below read records[0].
    ASSERT_EQ(records.size(), 1u) << c.entry;
    EXPECT_EQ(records[0].level, c.level) << c.entry;
    EXPECT_EQ(records[0].target, c.target) << c.entry;
    EXPECT_EQ(records[0].message, c.text) << c.entry;
  }
}

}  // namespace
}  // namespace zorv_core_device
