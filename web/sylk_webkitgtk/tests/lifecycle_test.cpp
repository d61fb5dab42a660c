// Starting without WebKitGTK, and many web views made and destroyed in one process: no crash,
// no process and no descriptor left behind. Under a virtual X server.
#include <gtest/gtest.h>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"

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

// Tears the view and its parent window down in one of the orders a host may use.
enum class Teardown { ViewFirst, WindowFirstThenLoop, WindowFirstAtOnce };

void one_cycle(sylk::WebContext& context, Teardown teardown) {
  auto record = std::make_shared<PageRecord>();
  ParentWindow parent(300, 200, kParentBlue);
  std::optional<sylk::WebView> view;
  if (auto built = site_builder(context, record).build_in_parent_view(handle_of(parent))) {
    view.emplace(std::move(*built));
  } else {
    FAIL() << built.error().text();
  }
  // On a loaded machine, right after a view whose window went first, WebKit has taken half a
  // minute to show the next page.
  ASSERT_TRUE(pump_until([&] { return record->received("hi") && record->finished > 0; }));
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

}  // namespace
}  // namespace sylk_webkitgtk::testing
