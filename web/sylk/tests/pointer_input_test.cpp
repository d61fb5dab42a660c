// Files dragged over a web view, the side mouse buttons and the mouse cursor.
#include <gtest/gtest.h>

#include "sylk/drag_drop.h"
#include "sylk/key_event.h"
#include "sylk/mouse_buttons.h"
#include "view_fixture.h"

namespace sylk {
namespace {

using Kind = FileDragEvent::Kind;

TEST(FileDrags, PathsAreTextPositionsWholePointsAndTheHandlerDecides) {
  FileDragEvent entered =
      file_drag_event({Kind::Entered, {"/home/u/take 1.wav", "/home/u/bad\xFF.wav"}, 12.7, -3.2});
  EXPECT_EQ(entered.paths, (std::vector<std::filesystem::path>{"/home/u/take 1.wav",
                                                               "/home/u/bad\xEF\xBF\xBD.wav"}));
  EXPECT_EQ(entered.x, 12);
  EXPECT_EQ(entered.y, -3);  // above the web view
  FileDragEvent over = file_drag_event({Kind::Over, {"/ignored"}, 1e12, 0});
  EXPECT_TRUE(over.paths.empty());
  EXPECT_EQ(over.x, INT32_MAX);

  EXPECT_EQ(drag_answer(Kind::Entered, true), DragAnswer::Handled);
  EXPECT_EQ(drag_answer(Kind::Dropped, false), DragAnswer::LeaveToEngine);
  EXPECT_EQ(drag_answer(Kind::Over, false), DragAnswer::LeaveToEngineOrCopy);
  EXPECT_EQ(drag_answer(Kind::Left, false), DragAnswer::LeaveToEngine);
}

TEST(SideButtons, TheScriptPlaysTheEventAndStepsHistoryOnAnUncancelledRelease) {
  MouseButtonEvent back_down{.kind = MouseButtonKind::Down,
                             .button = 3,
                             .x = 10.9,
                             .y = -4,
                             .pressed_buttons = 9,
                             .click_count = 1,
                             .modifier_flags = modifier_flag::kControl | modifier_flag::kShift};
  EXPECT_EQ(
      side_button_script(back_down),
      "(() => {const el = document.elementFromPoint(10, 0);const ev = new MouseEvent('mousedown', "
      "{view: window, button: 3, buttons: 9, x: 10, y: 0, bubbles: true, detail: 1, cancelBubble: "
      "false, cancelable: true, clientX: 10, clientY: 0, composed: true, layerX: 10, layerY: 0, "
      "pageX: 10, pageY: 0, screenX: window.screenX + 10, screenY: window.screenY + 0, ctrlKey: "
      "true, metaKey: false, shiftKey: true, altKey: false});el.dispatchEvent(ev);if "
      "(!ev.defaultPrevented && \"mousedown\" === \"mouseup\") {if (ev.button === 3) { "
      "window.history.back(); } else if (ev.button === 4) { window.history.forward(); }}})();");
  MouseButtonEvent forward_up{.kind = MouseButtonKind::Up,
                              .button = 4,
                              .x = 5e9,
                              .y = 7,
                              .pressed_buttons = 0,
                              .click_count = 2,
                              .modifier_flags = modifier_flag::kCommand | modifier_flag::kOption};
  EXPECT_EQ(
      side_button_script(forward_up),
      "(() => {const el = document.elementFromPoint(4294967295, 7);const ev = new "
      "MouseEvent('mouseup', {view: window, button: 4, buttons: 0, x: 4294967295, y: 7, bubbles: "
      "true, detail: 2, cancelBubble: false, cancelable: true, clientX: 4294967295, clientY: 7, "
      "composed: true, layerX: 4294967295, layerY: 7, pageX: 4294967295, pageY: 7, screenX: "
      "window.screenX + 4294967295, screenY: window.screenY + 7, ctrlKey: false, metaKey: true, "
      "shiftKey: false, altKey: true});el.dispatchEvent(ev);if (!ev.defaultPrevented && "
      "\"mouseup\" === \"mouseup\") {if (ev.button === 3) { window.history.back(); } else if "
      "(ev.button === 4) { window.history.forward(); }}})();");
  for (uint8_t other : {1, 2, 5}) EXPECT_FALSE(side_button_script({.button = other}));
}

using PointerInputTest = testing::ViewTest;

TEST_F(PointerInputTest, SideButtonsReachThePageAtOnceAndDragsTheDropHandler) {
  std::vector<Kind> drags;
  WebView view = build([&](WebViewBuilder& b) {
    b.with_drop_handler([&](const FileDragEvent& event) {
      drags.push_back(event.kind);
      return event.kind != Kind::Over;
    });
  });
  ViewEvents& page = events(view);
  // Before the first commit too: a click needs no page script held back.
  EXPECT_TRUE(page.mouse_button({.kind = MouseButtonKind::Up, .button = 3}));
  EXPECT_FALSE(page.mouse_button({.kind = MouseButtonKind::Down, .button = 2}));
  EXPECT_EQ(backend->args("evaluate_script", view_id(view)).size(), 1u);

  EXPECT_EQ(page.file_drag({Kind::Entered, {"/a.wav"}, 1, 1}), DragAnswer::Handled);
  EXPECT_EQ(page.file_drag({Kind::Over, {}, 2, 2}), DragAnswer::LeaveToEngineOrCopy);
  EXPECT_EQ(drags, (std::vector<Kind>{Kind::Entered, Kind::Over}));

  WebView plain = build();  // no drop handler: every drag is the engine's
  EXPECT_EQ(events(plain).file_drag({Kind::Dropped, {"/a.wav"}, 1, 1}), DragAnswer::LeaveToEngine);
}

TEST_F(PointerInputTest, CursorHidingBelongsToOneWebViewAndEndsWithIt) {
  backend->set_missing_cursors({"zoom-in"});
  WebView view = build();
  WebView other = build();
  const ViewId id = view_id(view);
  EXPECT_TRUE(view.set_cursor("text"));
  view.set_cursor_hidden(true);
  view.set_cursor_hidden(true);
  EXPECT_TRUE(view.cursor_hidden());
  EXPECT_FALSE(other.cursor_hidden());
  // A named cursor shows the pointer again first, even one the theme lacks.
  EXPECT_FALSE(view.set_cursor("zoom-in"));
  EXPECT_FALSE(view.cursor_hidden());
  view.set_cursor_hidden(false);
  view.set_cursor_hidden(true);
  other.set_cursor_hidden(true);

  std::vector<std::string> ops;
  size_t first = backend->calls().size();
  view = build();  // the hidden one goes: the pointer comes back before its window does
  for (size_t i = first; i < backend->calls().size(); ++i) {
    const testing::FakeCall call = backend->calls()[i];
    if (call.view == id) ops.push_back(call.op + (call.arg.empty() ? "" : " " + call.arg));
  }
  EXPECT_EQ(backend->args("set_cursor", id), (std::vector<std::string>{"text", "zoom-in"}));
  EXPECT_EQ(backend->args("hide_cursor", id).size(), 2u);
  EXPECT_EQ(backend->args("show_cursor", id).size(), 2u);
  EXPECT_EQ(ops, (std::vector<std::string>{"show_cursor", "remove_view"}));
  EXPECT_TRUE(other.cursor_hidden());
}

}  // namespace
}  // namespace sylk
