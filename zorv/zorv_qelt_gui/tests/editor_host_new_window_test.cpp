// A page's request for a new window in a real web view of the system's web-view platform: the
// handler in this process decides, and the editor host, which runs the web engine, opens the
// window. Under a virtual X server without a window manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "run_loop/run_loop.h"
#include "sylk/webview_builder.h"
#include "test_support/scratch_home.h"
#include "zorv_qelt_gui/system_web_backend.h"

namespace zorv_qelt_gui {
namespace {

using sylk_webkitgtk::testing::ParentWindow;
using sylk_webkitgtk::testing::pump_until;
using sylk_webkitgtk::testing::TopLevel;

TEST(EditorHostNewWindow, TheHandlerHereDecidesAndTheEditorHostOpensTheWindow) {
  auto guard = run_loop::RunLoop::init();
  ASSERT_TRUE(guard.ok());
  const test_support::ScratchHome home;  // the web view's data, the editor host's copy
  {
    ParentWindow parent(400, 300, 0x0000FF);
    sylk::WebContext context{system_web_backend()};
    std::vector<std::pair<std::string, sylk::WindowRequestHints>> asked;
    bool loaded = false;
    auto built =
        sylk::WebViewBuilder::new_with_web_context(context)
            .with_html("<body></body>")
            .with_bounds(sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{400, 300}})
            .with_page_load_handler([&](sylk::PageLoadEvent event, std::string_view) {
              loaded = loaded || event == sylk::PageLoadEvent::Finished;
            })
            .with_new_window_handler(
                [&](std::string_view url, const sylk::WindowRequestHints& hints) {
                  asked.emplace_back(url, hints);
                  return sylk::NewWindowDecision::open_native_window();
                })
            .build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
    ASSERT_TRUE(built.ok()) << built.error().text();
    std::optional<sylk::WebView> view = std::move(built).value();
    ASSERT_TRUE(pump_until([&] { return loaded; }));

    ASSERT_TRUE(view->evaluate_script("window.open('about:blank#new', '_blank', 'width=250')"));
    auto opened = [&]() -> std::optional<TopLevel> {
      for (const TopLevel& window : sylk_webkitgtk::testing::top_level_windows()) {
        if (window.id != parent.id()) return window;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(pump_until([&] { return opened() && opened()->width == 250; }));
    EXPECT_EQ(opened()->height, 300);  // the requesting window's
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "about:blank#new");
    EXPECT_EQ(asked[0].second, sylk::WindowRequestHints{.opener = view->id()});

    // The window goes with the view that asked for it.
    view.reset();
    EXPECT_TRUE(pump_until([&] { return !opened(); }));
  }
}

}  // namespace
}  // namespace zorv_qelt_gui
