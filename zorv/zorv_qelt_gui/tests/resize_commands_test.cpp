#include "zorv_qelt_gui/commands/resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "async/local_executor.h"
#include "fake_backend.h"
#include "fake_host_gui.h"
#include "json/parse.h"
#include "json/write.h"
#include "webview_fixture.h"
#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/screen_mouse_position.h"

namespace zorv_qelt_gui::commands {
namespace {

class ResizeCommandsTest : public qelt::testing::WebViewFixture {
 protected:
  void SetUp() override {
    WebViewFixture::SetUp();
    make_webview();
    // Stands in for the editor's resize handle: rounds half away from zero, as it does.
    register_resize_commands(
        *handler,
        [this](const qelt::WebViewDispatch&, GuiSize size) -> base::Result<GuiSize, std::string> {
          requested.push_back(size);
          if (fail_resize) return base::err(std::string("host rejected GUI resize request"));
          return GuiSize{std::round(size.width), std::round(size.height)};
        },
        [this]() { return mouse; });
  }

  // The command's answer, written compactly; errors prefixed with "error: ".
  std::string call(const char* command, const char* args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    auto outcome = async::block_on(handler->find(command)->call(
        qelt::CommandContext(command, *args, webview->dispatch())));
    if (outcome.ok()) return json::write(*outcome);
    return "error: " + json::write(outcome.error());
  }

  std::shared_ptr<qelt::QeltCommandHandler> handler = qelt::QeltCommandHandler::create();
  std::optional<ScreenPoint> mouse = ScreenPoint{100, 100};
  std::vector<GuiSize> requested;
  bool fail_resize = false;
};

TEST_F(ResizeCommandsTest, PlainResizeAnswersTheAppliedSize) {
  EXPECT_EQ(call("request_gui_resize", R"({"request":{"width":800.5,"height":600.49}})"),
            R"({"height":600.0,"ok":true,"width":801.0})");
  // Passed on unrounded; the array form with an explicit "no drag" too.
  EXPECT_EQ(call("request_gui_resize", R"({"request":[800.6,600,null]})"),
            R"({"height":600.0,"ok":true,"width":801.0})");
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(requested[0].width, 800.5);
  EXPECT_EQ(requested[1].width, 800.6);

  fail_resize = true;
  EXPECT_EQ(call("request_gui_resize", R"({"request":{"width":1,"height":1}})"),
            R"(error: "host rejected GUI resize request")");
}

TEST_F(ResizeCommandsTest, ADragFollowsTheMouseForItsOwnIdOnly) {
  EXPECT_EQ(call("begin_gui_resize_drag", R"({"request":{"dragId":7,"width":1151,"height":658}})"),
            R"({"ok":true})");
  mouse = ScreenPoint{130, 90};
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":7}})");
  call("request_gui_resize", R"({"request":{"width":3,"height":4,"dragId":8}})");
  call("request_gui_resize", R"({"request":{"width":5,"height":6}})");
  // Ending another id leaves drag 7 running.
  EXPECT_EQ(call("end_gui_resize_drag", R"({"request":{"dragId":8}})"), R"({"ok":true})");
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":7}})");
  // A new drag replaces it.
  call("begin_gui_resize_drag", R"({"request":[9,500,400]})");
  mouse = ScreenPoint{140, 100};
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":7}})");
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":9}})");
  // Without a readable mouse position the page's own numbers count.
  mouse.reset();
  call("request_gui_resize", R"({"request":{"width":11,"height":12,"dragId":9}})");
  EXPECT_EQ(call("begin_gui_resize_drag", R"({"request":{"dragId":10,"width":1,"height":1}})"),
            R"({"ok":false})");
  mouse = ScreenPoint{150, 100};
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":9}})");
  call("end_gui_resize_drag", R"({"request":[9]})");
  call("request_gui_resize", R"({"request":{"width":1,"height":2,"dragId":9}})");

  const std::vector<std::pair<double, double>> expected = {
      {1181, 648}, {3, 4}, {5, 6}, {1181, 648}, {1, 2}, {510, 410}, {11, 12}, {520, 410}, {1, 2}};
  ASSERT_EQ(requested.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requested[i].width, expected[i].first) << i;
    EXPECT_EQ(requested[i].height, expected[i].second) << i;
  }
}

TEST_F(ResizeCommandsTest, ArgumentErrorsAreTheReadersTextsAsJson) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"request_gui_resize", R"({})",
       R"("Missing argument 'request' for command 'request_gui_resize'")"},
      {"end_gui_resize_drag", R"([])",
       R"("Missing argument 'request' for command 'end_gui_resize_drag'")"},
      {"request_gui_resize", R"({"request":[800,600]})",
       R"("Failed to deserialize request: invalid length 2, expected struct RequestGuiResizeRequest with 3 elements")"},
      {"begin_gui_resize_drag", R"({"request":[1,800]})",
       R"("Failed to deserialize request: invalid length 2, expected struct BeginGuiResizeDragRequest with 3 elements")"},
      {"end_gui_resize_drag", R"({"request":[]})",
       R"("Failed to deserialize request: invalid length 0, expected struct EndGuiResizeDragRequest with 1 element")"},
      {"end_gui_resize_drag", R"({"request":[1,2]})",
       R"("Failed to deserialize request: invalid length 2, expected fewer elements in array")"},
      {"begin_gui_resize_drag", R"({"request":{"dragId":1,"width":800}})",
       R"("Failed to deserialize request: missing field `height`")"},
      {"request_gui_resize", R"({"request":{"width":1,"height":1,"dragId":-1}})",
       R"("Failed to deserialize request: invalid value: integer `-1`, expected u64")"},
      {"end_gui_resize_drag", R"({"request":{"dragId":1.5}})",
       R"("Failed to deserialize request: invalid type: floating point `1.5`, expected u64")"},
      {"request_gui_resize", R"({"request":"800x600"})",
       R"("Failed to deserialize request: invalid type: string \"800x600\", expected struct RequestGuiResizeRequest")"},
  };
  call("begin_gui_resize_drag", R"({"request":{"dragId":1,"width":10,"height":10}})");
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args), std::string("error: ") + json::write(json::Value(c.error)))
        << c.command << " " << c.args;
  }
  // The failed calls left drag 1 as it was and resized nothing.
  EXPECT_TRUE(requested.empty());
  mouse = ScreenPoint{101, 100};
  call("request_gui_resize", R"({"request":{"width":1,"height":1,"dragId":1}})");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].width, 11);
}

TEST(ScreenMousePosition, ThePointerIsReadInLogicalUnitsUnderTheHostsScale) {
  auto backend = std::make_shared<sylk::testing::FakeBackend>();
  auto sizes = QeltGuiResizeHandle::create(800, 600, {100, 100, 2000, 2000},
                                           std::make_shared<testing::FakeHostGui>());
  ASSERT_TRUE(sizes.ok());
  const MousePositionSource mouse = screen_mouse_position(backend, *sizes);
  EXPECT_FALSE(mouse().has_value());  // the platform cannot tell
  backend->set_pointer_position(sylk::PhysicalPosition{300, 150});
  for (double scale : {1.0, 2.0, 1.5}) {
    (*sizes)->store_scale(scale);
    const std::optional<ScreenPoint> point = mouse();
    ASSERT_TRUE(point.has_value());
    // Host units are device pixels here: the page's units are those over the scale.
    EXPECT_EQ(point->x, kHostSizesArePhysical ? 300 / scale : 300) << scale;
    EXPECT_EQ(point->y, kHostSizesArePhysical ? 150 / scale : 150) << scale;
  }
}

}  // namespace
}  // namespace zorv_qelt_gui::commands
