/*
 * Checks how a cursor intent from the page turns into a cursor on the editor's window, at two
 * levels. The mapping is tested directly against a window that records its calls and can lack some
 * of the theme's cursors. The command is tested from its JSON arguments through the handler and
 * the web view's dispatch down to a recording backend, together with its log line and its errors.
 * Hiding is state that lasts between commands, so the last test follows it over several calls and
 * through the end of the web view.
 */
#include "zorv_qelt_gui/commands/cursor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "async/local_executor.h"
#include "json/parse.h"
#include "json/write.h"
#include "webview_fixture.h"
#include "zorv_log/log_capture.h"
#include "zorv_qelt_gui/native_cursor.h"

namespace zorv_qelt_gui::commands {
namespace {

// Records what was done to the window; the theme lacks the cursors in `missing`.
class RecordingCursorWindow : public CursorWindow {
 public:
  // The name is recorded before the answer is given, so a cursor the theme lacks still appears in
  // calls. The false return is what makes the mapping try the arrow next.
  bool set_named_cursor(std::string_view css_name) override {
    calls.push_back(std::string(css_name));
    return !missing.count(std::string(css_name));
  }
  void hide_cursor() override {
    calls.push_back("hide");
    hidden = true;
  }
  void show_cursor() override {
    calls.push_back("show");
    hidden = false;
  }
  bool cursor_hidden() const override { return hidden; }

  std::vector<std::string> calls;
  std::set<std::string> missing;
  bool hidden = false;
};

// The command over a web view of the recording backend: what reaches the web view's window
// shows in the backend's calls.
class CursorCommandTest : public qelt::testing::WebViewFixture {
 protected:
  // The base fixture comes first because make_webview builds on it. The command is registered
  // last, and call looks it up by name in this handler.
  void SetUp() override {
    WebViewFixture::SetUp();
    make_webview();
    register_native_cursor_bridge_commands(*handler);
  }

  // The cursor calls that reached the web view's window, in order ("set_cursor text", ...).
  std::vector<std::string> window_calls() const {
    std::vector<std::string> out;
    for (const sylk::testing::FakeCall& c : backend->calls()) {
      // Calls for other views and calls that have nothing to do with the cursor are left out, so
      // the expected lists hold cursor calls alone.
      if (c.view != view_id || c.op.find("cursor") == std::string::npos) continue;
      out.push_back(c.arg.empty() ? c.op : c.op + " " + c.arg);
    }
    return out;
  }

  // Runs the command to its end and returns the result as JSON text, or the error's JSON after
  // "error: ". It uses the web view's dispatch, so it must not be called once the web view has
  // been reset.
  std::string call(const char* args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    auto outcome = async::block_on(handler->find("apply_native_cursor")
                                       ->call(qelt::CommandContext("apply_native_cursor", *args,
                                                                   webview->dispatch())));
    if (outcome.ok()) return json::write(*outcome);
    return "error: " + json::write(outcome.error());
  }

  std::shared_ptr<qelt::QeltCommandHandler> handler = qelt::QeltCommandHandler::create();
};

TEST(NativeCursor, IntentsMapToThemeCursorsWithTheArrowAsFallback) {
  RecordingCursorWindow window;
  struct Case {
    const char* intent;
    const char* native;
    CursorFidelity fidelity;
    std::vector<std::string> calls;
  };
  // With zoom-in missing, the mapping knows the intent but the theme does not. The recorded calls
  // then show both attempts, zoom-in and default.
  window.missing = {"zoom-in"};
  const std::vector<Case> cases = {
      {"arrow", "arrow", CursorFidelity::Exact, {"default"}},
      {"text", "text", CursorFidelity::Exact, {"text"}},
      {"nwse-resize", "nwse-resize", CursorFidelity::Exact, {"nwse-resize"}},
      {"grabbing", "grabbing", CursorFidelity::Exact, {"grabbing"}},
      // Missing from the theme, unknown, differing in case, empty, or a CSS keyword that is
      // no cursor of its own: the arrow.
      {"zoom-in", "arrow", CursorFidelity::ArrowFallback, {"zoom-in", "default"}},
      {"Text", "arrow", CursorFidelity::ArrowFallback, {"default"}},
      {"", "arrow", CursorFidelity::ArrowFallback, {"default"}},
      {"auto", "arrow", CursorFidelity::ArrowFallback, {"default"}},
  };
  for (const Case& c : cases) {
    // The window is shared by all cases, so its calls are cleared to keep one case out of the
    // next.
    window.calls.clear();
    const NativeCursorChoice choice = native_cursor_for_intent(window, c.intent, "test");
    EXPECT_EQ(choice.native, c.native) << c.intent;
    EXPECT_EQ(choice.fidelity, c.fidelity) << c.intent;
    // The calls tell the two kinds of fallback apart. A missing theme cursor is asked for and then
    // replaced, giving two calls, while an unknown word such as Text goes to default at once and
    // is not tried.
    EXPECT_EQ(window.calls, c.calls) << c.intent;
  }
}

TEST_F(CursorCommandTest, CommandAppliesAndLogsWithOrWithoutReason) {
  zorv_log::LogCapture log;
  EXPECT_EQ(call(R"({"cursorIntent":"pointer","reason":"hover"})"), R"({"applied":true,"ok":true})");
  // An unknown intent is not an error: the arrow is set and applied is still true. A reason that
  // is not a string is accepted as well and is logged as empty.
  EXPECT_EQ(call(R"({"cursorIntent":"whatever","reason":5})"), R"({"applied":true,"ok":true})");
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"set_cursor pointer", "set_cursor default"}));
  const auto records = log.take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "zorv_qelt_gui::commands::cursor");
  EXPECT_EQ(records[0].message,
            "native cursor bridge: reason=hover cursor_intent=pointer native=pointer "
            "fidelity=exact applied=true");
  EXPECT_EQ(records[1].message,
            "native cursor bridge: reason= cursor_intent=whatever native=arrow "
            "fidelity=arrow-fallback applied=true");
}

TEST_F(CursorCommandTest, ArgumentErrorsAreTheReadersTextsAsJson) {
  // The expected message has quotation marks inside it, and json::write then quotes and escapes it
  // once more. The error is thus a string that itself holds a JSON string.
  EXPECT_EQ(call(R"({"reason":"x"})"),
            "error: " + json::write(json::Value(
                            R"("Missing argument 'cursorIntent' for command 'apply_native_cursor'")")));
  // The intent has to be a string, unlike the reason, which may have the wrong type.
  EXPECT_EQ(call(R"({"cursorIntent":3})"),
            "error: " + json::write(json::Value(
                            R"("Failed to deserialize cursorIntent: invalid type: integer `3`, expected a string")")));
  // The arguments are read before the window is touched, so a failed command leaves the cursor as
  // it was.
  EXPECT_TRUE(window_calls().empty());
}

TEST_F(CursorCommandTest, HidingIsPairedAndUndoneWhenTheEditorGoes) {
  call(R"({"cursorIntent":"none"})");
  // The second none finds the cursor already hidden and sends nothing. A single hide means a
  // single show is enough to bring it back, and that show comes before the new cursor is set.
  call(R"({"cursorIntent":"none"})");
  EXPECT_TRUE(webview->dispatch().cursor_hidden());
  call(R"({"cursorIntent":"text"})");
  EXPECT_FALSE(webview->dispatch().cursor_hidden());
  EXPECT_EQ(window_calls(),
            (std::vector<std::string>{"hide_cursor", "show_cursor", "set_cursor text"}));

  call(R"({"cursorIntent":"none"})");
  // Counted after the hide, so the two calls required below come from the end of the web view.
  const size_t before = backend->calls().size();
  // The editor's web view goes: a hidden cursor comes back before its window goes.
  webview.reset();
  const auto calls = backend->calls();
  ASSERT_GE(calls.size(), before + 2);
  EXPECT_EQ(calls[calls.size() - 2].op, "show_cursor");
  EXPECT_EQ(calls.back().op, "remove_view");
}

}  // namespace
}  // namespace zorv_qelt_gui::commands
