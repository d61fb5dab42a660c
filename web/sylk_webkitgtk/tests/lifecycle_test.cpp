// Starting without WebKitGTK, many web views made and destroyed in one process (no crash, no
// process and no descriptor left behind), windows and pixmaps the toolkit uses destroyed by
// other clients, and a request of the toolkit's refused on live ones. Under a virtual X server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"
#include "zorv_log/log_capture.h"

namespace sylk_webkitgtk::testing {
namespace {

sylk::ParentWindow handle_of(const ParentWindow& window) {
  return sylk::WindowHandle{sylk::WindowKind::X11, window.id()};
}

TEST(WebViewLifecycle, AMissingWebKitFailsTheBuildWithItsNameAndLeavesRealViewsAlone) {
  ParentWindow parent(300, 200, kParentBlue);
  sylk::WebContext missing(make_backend(LibraryNames{.webkit = "libwebkit-that-is-not-there.so.0"}));
  auto record = std::make_shared<PageRecord>();
  auto failed = site_builder(missing, record).build_in_parent_view(handle_of(parent));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), sylk::Error::Kind::Io);
  EXPECT_NE(failed.error().text().find("libwebkit-that-is-not-there.so.0"), std::string::npos)
      << failed.error().text();
  EXPECT_TRUE(parent.children().empty());
  EXPECT_FALSE(webview_version(missing));

  sylk::WebContext real(make_backend());
  auto view = site_builder(real, record).build_in_parent_view(handle_of(parent));
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_TRUE(pump_until([&] { return record->received("hi"); }));
  EXPECT_TRUE(webview_version(real));
}

// A view of the site in `parent` with its first page loaded; none (and a failure) when it was
// not built or its page did not load.
std::optional<sylk::WebView> loaded_view(sylk::WebContext& context, const ParentWindow& parent,
                                         const std::shared_ptr<PageRecord>& record) {
  auto built = site_builder(context, record).build_in_parent_view(handle_of(parent));
  if (!built) {
    ADD_FAILURE() << built.error().text();
    return std::nullopt;
  }
  // On a loaded machine, right after a view whose window went first, WebKit has taken half a
  // minute to show the next page.
  if (!pump_until([&] { return record->received("hi") && record->finished > 0; })) {
    ADD_FAILURE() << "the page did not load";
    return std::nullopt;
  }
  return std::move(*built);
}

// Tears the view and its parent window down in one of the orders a host may use.
enum class Teardown { ViewFirst, WindowFirstThenLoop, WindowFirstAtOnce };

void one_cycle(sylk::WebContext& context, Teardown teardown) {
  auto record = std::make_shared<PageRecord>();
  ParentWindow parent(300, 200, kParentBlue);
  std::optional<sylk::WebView> view = loaded_view(context, parent, record);
  ASSERT_TRUE(view);
  switch (teardown) {
    case Teardown::ViewFirst:
      view.reset();
      parent.destroy();
      break;
    case Teardown::WindowFirstThenLoop:
      parent.destroy();
      pump_for(std::chrono::milliseconds(50));
      view.reset();
      break;
    case Teardown::WindowFirstAtOnce:
      parent.destroy();
      view.reset();
      break;
  }
}

bool no_children() {
  return pump_until([] { return child_processes().empty(); });
}

// The descriptors the process keeps: the least of a few counts, as descriptors come and go
// while the engine works.
int kept_descriptors() {
  int least = open_descriptors();
  for (int sample = 0; sample < 10; ++sample) {
    pump_for(std::chrono::milliseconds(20));
    least = std::min(least, open_descriptors());
  }
  return least;
}

TEST(WebViewLifecycle, TwentyViewsMadeAndDestroyedLeaveNoProcessAndNoDescriptorBehind) {
  sylk::WebContext context(make_backend());
  // The first views start GTK and WebKit's process-wide services (the display connection among
  // them), which keep their descriptors for good.
  for (Teardown teardown : {Teardown::ViewFirst, Teardown::WindowFirstThenLoop}) {
    one_cycle(context, teardown);
  }
  ASSERT_TRUE(no_children()) << ::testing::PrintToString(child_processes());
  const int descriptors = kept_descriptors();

  for (int cycle = 0; cycle < 20; ++cycle) {
    one_cycle(context, static_cast<Teardown>(cycle % 3));
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_TRUE(no_children()) << ::testing::PrintToString(child_processes());
  // A descriptor of an ended process can take a moment to be closed on a loaded machine; one
  // kept by each view never is.
  EXPECT_TRUE(pump_until([&] { return open_descriptors() <= descriptors; },
                         std::chrono::seconds(10)))
      << ::testing::PrintToString(descriptor_targets());
}

// Hosts destroy their windows before the editor's view, and whatever another client destroys
// may still be named by requests of the toolkit's on their way: the X server's errors about
// such a window or pixmap are said once, at debug level, and the process goes on; the view
// whose window went closes quietly.
TEST(WebViewLifecycle, XErrorsOnWhatAnotherClientDestroyedAreLoggedOnceAndThePageGoesOn) {
  sylk::WebContext context(make_backend());
  enum class Gone { ToolkitPixmap, ViewWindow, ParentWindowFirst };
  for (Gone gone : {Gone::ToolkitPixmap, Gone::ViewWindow, Gone::ParentWindowFirst}) {
    SCOPED_TRACE(static_cast<int>(gone));
    auto record = std::make_shared<PageRecord>();
    ParentWindow parent(300, 200, kParentBlue);
    std::optional<sylk::WebView> view = loaded_view(context, parent, record);
    ASSERT_TRUE(view);
    zorv_log::LogCapture log;
    unsigned long resource = 0;
    switch (gone) {
      case Gone::ToolkitPixmap:
        resource = toolkit_pixmap();
        free_pixmap_elsewhere(resource);
        break;
      case Gone::ViewWindow:
        resource = parent.child_ids().at(0);
        destroy_window_elsewhere(resource);
        break;
      case Gone::ParentWindowFirst:
        resource = parent.child_ids().at(0);
        parent.destroy();
        break;
    }
    // Before the toolkit has heard that the resource went.
    toolkit_draws_on(resource);
    if (gone == Gone::ToolkitPixmap) {
      ASSERT_TRUE(view->evaluate_script("window.ipc.postMessage('still here')"));
      EXPECT_TRUE(pump_until([&] { return record->received("still here"); }));
    } else {
      pump_for(std::chrono::milliseconds(300));
    }
    view.reset();
    pump_for(std::chrono::milliseconds(300));
    std::vector<std::string> said;
    for (const zorv_log::CapturedRecord& line : log.take()) {
      EXPECT_GT(line.level, zorv_log::Level::Warn) << line.target << ": " << line.message;
      if (line.message.find(fmt::format("{:#x}", resource)) != std::string::npos) {
        EXPECT_EQ(line.level, zorv_log::Level::Debug) << line.message;
        said.push_back(line.message);
      }
    }
    EXPECT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  }
}

// A request of our own that the X server refuses on windows and pixmaps that are there is a
// fault of ours, not of a host's going window: it reaches the log the user sends, as a warning,
// and the process goes on without sending a request from the handler.
TEST(WebViewLifecycle, ARefusedRequestOfOurOwnOnLiveResourcesIsAWarningAndThePageGoesOn) {
  sylk::WebContext context(make_backend());
  auto record = std::make_shared<PageRecord>();
  ParentWindow parent(300, 200, kParentBlue);
  std::optional<sylk::WebView> view = loaded_view(context, parent, record);
  ASSERT_TRUE(view);
  zorv_log::LogCapture log;
  // A request refused again and again (as one made on every frame would be) is said once.
  EXPECT_EQ(toolkit_sends_refused_request(3), 0);
  ASSERT_TRUE(view->evaluate_script("window.ipc.postMessage('still here')"));
  EXPECT_TRUE(pump_until([&] { return record->received("still here"); }));
  std::vector<std::string> warnings;
  for (const zorv_log::CapturedRecord& line : log.take()) {
    if (line.level <= zorv_log::Level::Warn) warnings.push_back(line.target + ": " + line.message);
  }
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("sylk_webkitgtk::x_errors: "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("BadMatch"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
