// Windows a page asks for in a real web view: without a handler none is made; the handler hears
// the page's size and position and its decision is carried out, as a window of the backend's
// own placed from the requesting window or as a web view inside an X11 window it names; closing
// one window leaves the others. Under a virtual X server without a window manager.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"

namespace sylk_webkitgtk::testing {
namespace {

using sylk::NewWindowDecision;

class NewWindowTest : public ::testing::Test {
 protected:
  sylk::WebView build(sylk::WebViewBuilder builder) {
    auto view =
        builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
    if (!view) throw std::runtime_error(view.error().text());
    if (!pump_until([&] { return record->finished > 0; })) throw std::runtime_error("no page");
    return std::move(*view);
  }
  sylk::WebViewBuilder handled_builder() {
    return site_builder(context, record)
        .with_new_window_handler(
            [this](std::string_view url, const sylk::WindowRequestHints& hints) {
              asked.emplace_back(url, hints);
              if (decisions.empty()) return NewWindowDecision::deny();
              NewWindowDecision next = decisions.front();
              decisions.pop_front();
              return next;
            });
  }
  // The desktop's windows other than the test's own parents.
  std::vector<TopLevel> opened() const {
    std::vector<TopLevel> windows;
    for (const TopLevel& window : top_level_windows()) {
      if (window.id != parent.id() && window.id != other.id()) windows.push_back(window);
    }
    return windows;
  }

  ParentWindow parent{400, 300, kParentBlue};
  ParentWindow other{300, 200, kParentBlue};
  sylk::WebContext context{make_backend()};
  std::shared_ptr<PageRecord> record = std::make_shared<PageRecord>();
  std::vector<std::pair<std::string, sylk::WindowRequestHints>> asked;
  std::deque<NewWindowDecision> decisions;
};

TEST_F(NewWindowTest, WithoutAHandlerThePageGetsNoWindow) {
  sylk::WebView view = build(site_builder(context, record));
  ASSERT_TRUE(view.evaluate_script(
      "window.ipc.postMessage('opened: ' + (window.open('brimlet://localhost/second.html', "
      "'_blank', 'width=250') !== null))"));
  ASSERT_TRUE(pump_until([&] { return record->received("opened: false"); }));
  EXPECT_TRUE(opened().empty());
}

TEST_F(NewWindowTest, NativeWindowsArePlacedFromTheRequestingWindowAndCloseOneByOne) {
  decisions = {NewWindowDecision::deny(), NewWindowDecision::open_native_window(),
               NewWindowDecision::open_native_window()};
  sylk::WebView view = build(handled_builder());
  ASSERT_TRUE(view.evaluate_script(
      "window.w0 = window.open('brimlet://localhost/second.html', '_blank', 'width=90,height=80');"
      "window.w1 = window.open('brimlet://localhost/second.html', '_blank', 'width=250');"
      "window.w2 = window.open('brimlet://localhost/index.html', '_blank',"
      " 'width=220,height=160,left=30,top=40,resizable=no');"));
  ASSERT_TRUE(pump_until([&] { return opened().size() == 2; }));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].first, "brimlet://localhost/second.html");
  using Hints = sylk::WindowRequestHints;
  EXPECT_EQ(asked[0].second, (Hints{sylk::LogicalSize{90, 80}, std::nullopt, view.id()}));
  EXPECT_EQ(asked[1].second, (Hints{std::nullopt, std::nullopt, view.id()}));
  EXPECT_EQ(asked[2].second,
            (Hints{sylk::LogicalSize{220, 160}, sylk::LogicalPosition{30, 40}, view.id()}));

  // The denied window never shows; the width alone keeps the requesting window's height and
  // place; a window the page made fixed cannot be resized.
  auto by_width = [&](int width) -> std::optional<TopLevel> {
    for (const TopLevel& window : opened()) {
      if (window.width == width) return window;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(pump_until([&] { return by_width(250) && by_width(220); }));
  const TopLevel wide = *by_width(250);
  EXPECT_EQ((std::array{wide.x, wide.y, wide.height}), (std::array{0, 0, 300}));
  EXPECT_TRUE(wide.resizable);
  const TopLevel fixed = *by_width(220);
  EXPECT_EQ((std::array{fixed.x, fixed.y, fixed.height}), (std::array{30, 40, 160}));
  EXPECT_FALSE(fixed.resizable);

  // Closed by its page, then by the user: each time the other stays.
  ASSERT_TRUE(view.evaluate_script("window.w2.close()"));
  ASSERT_TRUE(pump_until([&] { return opened().size() == 1; }));
  EXPECT_TRUE(by_width(250));
  close_top_level(wide.id);
  ASSERT_TRUE(pump_until([&] { return opened().empty(); }));
  // The page sees its windows closed (the engine tells it a moment later).
  EXPECT_TRUE(pump_until([&] {
    (void)view.evaluate_script(
        "window.ipc.postMessage('closed: ' + window.w1.closed + ' ' + window.w2.closed)");
    return pump_until([&] { return record->count("closed: true true") > 0; },
                      std::chrono::milliseconds(100));
  }));
}

TEST_F(NewWindowTest, AProvidedWebViewShowsItsPageInTheWindowTheHandlerNamesAndGoesWithTheView) {
  std::optional<sylk::WebView> view = build(handled_builder());
  decisions = {NewWindowDecision::provide_web_view(other.id(), sylk::Frame{10, 20, 150, 100})};
  // A link aimed at a new window: asked as a navigation first, then as a window.
  ASSERT_TRUE(view->evaluate_script(
      "const a = document.createElement('a'); a.href = 'brimlet://localhost/index.html';"
      "a.target = '_blank'; document.body.appendChild(a); a.click();"));
  ASSERT_TRUE(pump_until([&] {
    return other.children() == std::vector<std::array<int, 4>>{{10, 20, 150, 100}};
  }));
  // The page comes from the requesting view's own scheme.
  EXPECT_TRUE(pump_until([&] { return other.pixel(80, 70) == kPageRed; }));
  EXPECT_EQ(other.pixel(5, 5), kParentBlue);
  EXPECT_TRUE(opened().empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            (std::pair{std::string(kIndexUrl), sylk::WindowRequestHints{.opener = view->id()}}));

  view.reset();
  EXPECT_TRUE(pump_until([&] { return other.children().empty(); }));
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
