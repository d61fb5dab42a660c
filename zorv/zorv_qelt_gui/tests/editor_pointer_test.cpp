// The page's cursor and resize drag in real editor web views (WebKitGTK inside X11 windows of
// the test's own) under a virtual X server, with the pointer moved by xdotool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/local_executor.h"
#include "fake_host_gui.h"
#include "gui_fixture.h"
#include "json/parse.h"
#include "json/write.h"
#include "run_loop/run_loop.h"
#include "sylk_remote/proxy_backend.h"
#include "test_support/scratch_home.h"
#include "zorv_qelt_gui/commands/cursor.h"
#include "zorv_qelt_gui/commands/resize.h"
#include "zorv_qelt_gui/screen_mouse_position.h"
#include "zorv_qelt_gui/system_web_backend.h"
#include "zorv_qelt_gui/web_view_session.h"

namespace zorv_qelt_gui {
namespace {

using sylk_webkitgtk::testing::ParentWindow;
using sylk_webkitgtk::testing::pointer_cursor_visible;
using sylk_webkitgtk::testing::pump_until;
using sylk_webkitgtk::testing::xdotool;

// One open editor: its web-view session in a parent window of its own, and its page commands.
struct Editor {
  std::unique_ptr<ParentWindow> parent;
  std::shared_ptr<qelt::QeltCommandHandler> handler = qelt::QeltCommandHandler::create();
  std::unique_ptr<QeltWebViewSession> session;

  // The command's answer, written compactly; errors prefixed with "error: ".
  std::string call(const char* command, const char* args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    auto outcome = async::block_on(handler->find(command)->call(
        qelt::CommandContext(command, *args, session->webview().dispatch())));
    if (outcome.ok()) return json::write(*outcome);
    return "error: " + json::write(outcome.error());
  }
  // The cursor of the web view's own window, as the editor host reads it back from GDK.
  std::string cursor() {
    const qelt::WebViewDispatch dispatch = session->webview().dispatch();
    return sylk_remote::view_cursor(*session->web_context().backend(),
                                       static_cast<sylk::ViewId>(std::stoul(dispatch.webview_id())))
        .value_or("no view");
  }
};

class EditorPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto guard = run_loop::RunLoop::init();
    ASSERT_TRUE(guard.ok());
    guard_.emplace(std::move(guard).value());
  }
  void TearDown() override {
    editors_.clear();
    guard_.reset();
  }

  // Opens an editor at the screen's top-left corner, above those opened before, with the
  // page's cursor command registered as the editor's command set does.
  Editor& open() {
    Editor& editor = *editors_.emplace_back(std::make_unique<Editor>());
    editor.parent = std::make_unique<ParentWindow>(400, 300, 0x0000FF);
    commands::register_native_cursor_bridge_commands(*editor.handler);
    auto made = QeltWebViewSession::create(
        QeltWebViewSessionConfig{
            .frontend = {QeltWebFrontend::Html{"<body style='background:#f00'></body>"}},
            .parent =
                *ParentWindowHandle::try_from(zorv_clap_adapter::X11Window{editor.parent->id()}),
            .plugin_id = "com.quorvane.pointer-test",
            .width = 400,
            .height = 300},
        editor.handler);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : std::string(made.error().display()));
    editor.session = std::move(made).value();
    EXPECT_TRUE(pump_until([&] { return editor.parent->pixel(200, 150) == 0xFF0000; }));
    return editor;
  }

  std::vector<std::unique_ptr<Editor>> editors_;

 private:
  std::optional<run_loop::RunLoopGuard> guard_;
  const test_support::ScratchHome home_;  // the web views' data, the editor host's copy
};

TEST_F(EditorPointerTest, TheCursorCommandSetsAndHidesTheCursorOfItsOwnEditorOnly) {
  Editor& below = open();
  Editor& editor = open();
  // The pointer rests over the upper editor, and WebKit has had its say about the cursor.
  ASSERT_EQ(xdotool({"mousemove", "--sync", "50", "50"}), 0);
  pump_until([&] { return editor.cursor() == "engine"; }, std::chrono::seconds(2));

  EXPECT_EQ(editor.call("apply_native_cursor", R"({"cursorIntent":"text","reason":"test"})"),
            R"({"applied":true,"ok":true})");
  EXPECT_EQ(editor.cursor(), "text");
  EXPECT_EQ(below.call("apply_native_cursor", R"({"cursorIntent":"nwse-resize"})"),
            R"({"applied":true,"ok":true})");
  EXPECT_EQ(below.cursor(), "nwse-resize");
  EXPECT_EQ(editor.call("apply_native_cursor", R"({"cursorIntent":"bogus"})"),
            R"({"applied":true,"ok":true})");
  EXPECT_EQ(editor.cursor(), "default");

  EXPECT_EQ(editor.call("apply_native_cursor", R"({"cursorIntent":"none"})"),
            R"({"applied":true,"ok":true})");
  EXPECT_EQ(editor.cursor(), "hidden");
  EXPECT_EQ(below.cursor(), "nwse-resize");
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == false; }));

  // The editor closes with its cursor hidden: the pointer shows again where it was.
  editor.session.reset();
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == true; }));
  EXPECT_EQ(below.cursor(), "nwse-resize");
}

TEST_F(EditorPointerTest, AResizeDragFollowsThePointerOnTheScreen) {
  Editor& editor = open();
  auto made = QeltGuiResizeHandle::create(400, 300, {100, 100, 2000, 2000},
                                          std::make_shared<testing::FakeHostGui>());
  ASSERT_TRUE(made.ok());
  const std::shared_ptr<QeltGuiResizeHandle> sizes = *made;
  std::vector<GuiSize> requested;
  const std::shared_ptr<sylk::Backend> mouse = system_web_backend();
  commands::register_resize_commands(
      *editor.handler,
      [&](const qelt::WebViewDispatch&, GuiSize size) -> base::Result<GuiSize, std::string> {
        requested.push_back(size);
        return GuiSize{std::round(size.width), std::round(size.height)};
      },
      screen_mouse_position(mouse, sizes));
  // The grip is dragged with the button held: the editor host tells where the pointer is at
  // the press and while it moves, as the page's own requests would follow those moves.
  auto told = [&](int x, int y) {
    EXPECT_TRUE(pump_until([&] { return mouse->pointer_position() == sylk::PhysicalPosition{x, y}; }))
        << x << "," << y;
  };
  auto press_at = [&](int x, int y) {
    EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}), 0);
    EXPECT_EQ(xdotool({"mousedown", "1"}), 0);
    told(x, y);
  };
  auto pointer_at = [&](int x, int y) {
    EXPECT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    told(x, y);
  };

  press_at(100, 100);
  EXPECT_EQ(
      editor.call("begin_gui_resize_drag", R"({"request":{"dragId":7,"width":1151,"height":658}})"),
      R"({"ok":true})");
  pointer_at(130, 90);
  EXPECT_EQ(editor.call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":7}})"),
            R"({"height":648.0,"ok":true,"width":1181.0})");
  pointer_at(90, 140);
  editor.call("request_gui_resize", R"({"request":[1,2,7]})");
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
  editor.call("end_gui_resize_drag", R"({"request":{"dragId":7}})");
  editor.call("request_gui_resize", R"({"request":{"width":800.5,"height":600.49,"dragId":7}})");

  // On a screen the host scales by 2, the corner follows the pointer at half the pixels.
  sizes->store_scale(2.0);
  press_at(100, 100);
  editor.call("begin_gui_resize_drag", R"({"request":[8,400,300]})");
  pointer_at(140, 120);
  editor.call("request_gui_resize", R"({"request":[1,2,8]})");
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);

  ASSERT_EQ(requested.size(), 4u);
  EXPECT_EQ(requested[1].width, 1141);
  EXPECT_EQ(requested[1].height, 698);
  EXPECT_EQ(requested[2].width, 800.5);  // the drag ended: the page's own numbers
  EXPECT_EQ(requested[3].width, 420);
  EXPECT_EQ(requested[3].height, 310);
}

}  // namespace
}  // namespace zorv_qelt_gui
