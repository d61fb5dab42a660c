// A WebKitGTK web view inside an X11 window of the test's own: its page from a custom scheme,
// page messages, scripts held for the first commit, its frame, showing and hiding, the side
// mouse buttons, the cursor over it and the pointer's place. Under a virtual X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"

namespace sylk_webkitgtk::testing {
namespace {

using Frames = std::vector<std::array<int, 4>>;

class WebViewTest : public ::testing::Test {
 protected:
  sylk::WebView build(sylk::WebViewBuilder builder) {
    auto view = builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
    if (!view) throw std::runtime_error(view.error().text());
    return std::move(*view);
  }
  bool page_loaded() {
    return pump_until([&] { return record->finished > 0; });
  }

  ParentWindow parent{400, 300, kParentBlue};
  sylk::WebContext context{make_backend()};
  std::shared_ptr<PageRecord> record = std::make_shared<PageRecord>();
};

TEST_F(WebViewTest, ServesItsPageFromTheSchemeAndHearsThePageAndRunsScriptsHeldForTheCommit) {
  sylk::WebView view = build(site_builder(context, record).with_bounds(
      sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{200, 150}}));
  // Given before anything committed: it runs in the committed page, once.
  ASSERT_TRUE(view.evaluate_script("window.ipc.postMessage('queued ' + document.URL)"));

  ASSERT_TRUE(pump_until([&] { return record->received("hi") && record->finished > 0; }));
  ASSERT_TRUE(pump_until([&] { return record->received(std::string("queued ") + kIndexUrl); }));
  EXPECT_EQ(record->commits, std::vector<std::string>{kIndexUrl});
  using Message = std::pair<std::string, std::string>;
  EXPECT_EQ(std::count(record->messages.begin(), record->messages.end(), Message{kIndexUrl, "hi"}), 1);
  EXPECT_EQ(std::count(record->messages.begin(), record->messages.end(),
                       Message{kIndexUrl, std::string("queued ") + kIndexUrl}),
            1);
  EXPECT_EQ(view.url().value_or(""), kIndexUrl);

  // The page's own colour shows inside the view's frame, the parent's outside it.
  EXPECT_TRUE(pump_until([&] { return parent.pixel(100, 75) == kPageRed; }))
      << std::hex << parent.pixel(100, 75);
  EXPECT_EQ(parent.pixel(300, 75), kParentBlue);
  EXPECT_EQ(parent.pixel(100, 250), kParentBlue);
}

TEST_F(WebViewTest, UntilItsPageArrivesTheViewShowsTheBackgroundItWasGiven) {
  constexpr uint32_t kBackground = 0x15171B;
  std::vector<sylk::CustomProtocolResponder> waiting;  // the page is never answered
  sylk::WebView view = build(
      sylk::WebViewBuilder::new_with_web_context(context)
          .with_background_color({0x15, 0x17, 0x1B, 0xFF})
          .with_bounds(sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{200, 150}})
          .add_custom_scheme("slow",
                             [&](std::string_view, sylk::HttpRequest, sylk::CustomProtocolResponder r) {
                               waiting.push_back(std::move(r));
                             })
          .with_url("slow://localhost/"));
  EXPECT_TRUE(pump_until([&] { return !waiting.empty() && parent.pixel(100, 75) == kBackground; }))
      << std::hex << parent.pixel(100, 75);
  EXPECT_EQ(parent.pixel(300, 75), kParentBlue);
}

TEST_F(WebViewTest, SetBoundsMovesAndSizesTheViewAndHidingUncoversTheParent) {
  sylk::WebView view = build(site_builder(context, record));
  ASSERT_TRUE(page_loaded());
  EXPECT_TRUE(pump_until([&] { return parent.children() == Frames{{0, 0, 200, 200}}; }));

  ASSERT_TRUE(view.set_bounds(sylk::Rect{sylk::LogicalPosition{50, 40}, sylk::LogicalSize{120, 80}}));
  EXPECT_TRUE(pump_until([&] { return parent.children() == Frames{{50, 40, 120, 80}}; }));
  EXPECT_TRUE(pump_until([&] {
    return parent.pixel(60, 50) == kPageRed && parent.pixel(169, 119) == kPageRed &&
           parent.pixel(45, 50) == kParentBlue && parent.pixel(175, 125) == kParentBlue;
  }));

  ASSERT_TRUE(view.set_visible(false));
  EXPECT_TRUE(pump_until([&] { return parent.pixel(100, 80) == kParentBlue; }));
  ASSERT_TRUE(view.set_visible(true));
  EXPECT_TRUE(pump_until([&] { return parent.pixel(100, 80) == kPageRed; }));
}

TEST_F(WebViewTest, TheBackButtonReachesThePageAsButtonThreeWithoutWebKitGoingBack) {
  sylk::WebView view = build(site_builder(context, record));
  ASSERT_TRUE(page_loaded());
  // A page to go back from.
  ASSERT_TRUE(view.load_url(kSecondUrl));
  ASSERT_TRUE(pump_until([&] { return record->received("second") && record->finished > 1; }));
  ASSERT_TRUE(pump_until([&] { return parent.pixel(50, 50) == kPageGreen; }));
  const size_t commits = record->commits.size();

  ASSERT_EQ(xdotool({"mousemove", "--sync", "50", "50", "click", "8"}), 0);
  ASSERT_TRUE(pump_until([&] { return record->received("up:3"); }));
  // Once each: the engine must not hand the page the button as well, nor go back itself
  // (which would load index.html again).
  pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(record->count("down:3"), 1);
  EXPECT_EQ(record->count("up:3"), 1);
  EXPECT_EQ(record->commits.size(), commits);
  EXPECT_EQ(view.url().value_or(""), kSecondUrl);
}

TEST_F(WebViewTest, ThePointerIsReadOnTheScreenFromItsTopLeftCorner) {
  sylk::WebView view = build(site_builder(context, record));  // GTK runs
  ASSERT_TRUE(page_loaded());
  for (auto [x, y] : {std::pair{0, 0}, {123, 45}, {1279, 1023}}) {
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}), 0);
    EXPECT_EQ(context.backend()->pointer_position(), (sylk::PhysicalPosition{x, y}))
        << x << "," << y;
  }
}

TEST_F(WebViewTest, ACursorIsSetAndHiddenOnItsOwnViewsWindowOnly) {
  std::optional<sylk::WebView> left =
      build(site_builder(context, record)
                .with_bounds(sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{200, 150}}));
  sylk::WebView right = build(
      site_builder(context, record)
          .with_bounds(sylk::Rect{sylk::LogicalPosition{200, 0}, sylk::LogicalSize{200, 150}}));
  ASSERT_TRUE(pump_until([&] { return record->finished >= 2; }));
  auto cursor = [&](const sylk::WebView& view) {
    return view_cursor(*context.backend(), static_cast<sylk::ViewId>(std::stoul(view.id())))
        .value_or("no view");
  };
  // The pointer rests over the left view, and WebKit has had its say about the cursor there.
  ASSERT_EQ(xdotool({"mousemove", "--sync", "50", "50"}), 0);
  pump_until([&] { return cursor(*left) == "engine"; }, std::chrono::seconds(2));

  EXPECT_TRUE(left->set_cursor("text"));
  EXPECT_FALSE(left->set_cursor("no-such-cursor"));
  EXPECT_EQ(cursor(*left), "text");
  EXPECT_NE(cursor(right), "text");

  left->set_cursor_hidden(true);
  EXPECT_EQ(cursor(*left), "hidden");
  EXPECT_NE(cursor(right), "hidden");
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == false; }));
  // WebKit sets the cursor of what the pointer moves over; the pointer stays hidden.
  ASSERT_EQ(xdotool({"mousemove", "--sync", "60", "70"}), 0);
  ASSERT_EQ(xdotool({"mousemove", "--sync", "80", "90"}), 0);
  pump_for(std::chrono::milliseconds(500));
  EXPECT_EQ(cursor(*left), "hidden");
  EXPECT_EQ(pointer_cursor_visible(), false);
  // Shown again, it is WebKit's latest, not the one from before hiding.
  left->set_cursor_hidden(false);
  EXPECT_NE(cursor(*left), "hidden");
  EXPECT_NE(cursor(*left), "text");
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == true; }));

  // Hidden when the view goes: the pointer over its place shows a cursor again.
  left->set_cursor_hidden(true);
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == false; }));
  left.reset();
  EXPECT_TRUE(pump_until([] { return pointer_cursor_visible() == true; }));
  EXPECT_NE(cursor(right), "hidden");
}

// The page hears up to when the user's input has reached it, on the page's own time: after each
// press that press's time, and after the clicks, once nothing more came, a time a second past
// them; never a time past a press still on its way, also when the page was too busy to take a
// double-click's clicks until long after they were made.
TEST_F(WebViewTest, ThePageHearsUpToWhenInputHasReachedItNeverAheadOfInputOnItsWay) {
  sylk::WebView view = build(site_builder(context, record));
  ASSERT_TRUE(page_loaded());
  ASSERT_TRUE(view.load_url(kClockUrl));
  ASSERT_TRUE(pump_until([&] { return record->received("clock page") && record->finished > 1; }));
  ASSERT_EQ(xdotool({"mousemove", "--sync", "50", "50"}), 0);
  pump_for(std::chrono::milliseconds(200));
  const size_t mark = record->messages.size();

  struct Heard {
    std::string what;  // "down", "click" or "clock"
    double time;
  };
  auto heard = [&] {
    std::vector<Heard> list;
    for (size_t i = mark; i < record->messages.size(); ++i) {
      std::istringstream words(record->messages[i].second);
      Heard h;
      int count = 0;
      words >> h.what;
      if (h.what == "click") words >> count;
      words >> h.time;
      list.push_back(h);
    }
    return list;
  };
  auto last = [](const std::vector<Heard>& list, const std::string& what) {
    std::optional<double> time;
    for (const Heard& h : list) {
      if (h.what == what) time = h.time;
    }
    return time;
  };

  ASSERT_TRUE(view.evaluate_script("busy(600)"));
  pump_for(std::chrono::milliseconds(50));
  ASSERT_EQ(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
  ASSERT_TRUE(pump_until([&] {
    const auto list = heard();
    const auto click = last(list, "click");
    const auto clock = last(list, "clock");
    return std::count_if(list.begin(), list.end(), [](const Heard& h) { return h.what == "click"; }) == 2 &&
           clock && *clock >= *click + 1000 - 0.01;
  })) << ::testing::PrintToString(record->messages);

  const auto list = heard();
  int downs = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].what != "down") continue;
    ++downs;
    // The press's own time first, and no time past it before it arrived.
    const auto told = std::find_if(list.begin() + i, list.end(),
                                   [](const Heard& h) { return h.what == "clock"; });
    ASSERT_NE(told, list.end());
    EXPECT_NEAR(told->time, list[i].time, 0.01);
    for (size_t j = 0; j < i; ++j) {
      if (list[j].what == "clock") {
        EXPECT_LT(list[j].time, list[i].time) << j << " before " << i;
      }
    }
  }
  EXPECT_EQ(downs, 2);
}

TEST_F(WebViewTest, CookiesAreSetReadAndDeletedInTheViewsStore) {
  sylk::WebView view = build(site_builder(context, record).with_non_persistent(true));
  ASSERT_TRUE(page_loaded());
  sylk::Cookie cookie{.name = "flavour", .value = "salt", .domain = "localhost", .path = "/"};
  ASSERT_TRUE(view.set_cookie(cookie));
  auto cookies = view.cookies();
  ASSERT_TRUE(cookies) << cookies.error().text();
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ(cookies->front().name, "flavour");
  EXPECT_EQ(cookies->front().value, "salt");
  EXPECT_EQ(cookies->front().domain, "localhost");
  EXPECT_EQ(cookies->front().expires, std::nullopt);

  ASSERT_TRUE(view.delete_cookie(cookie));
  cookies = view.cookies();
  ASSERT_TRUE(cookies) << cookies.error().text();
  EXPECT_TRUE(cookies->empty());
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
