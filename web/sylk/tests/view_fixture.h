// Web views built over the recording backend inside parent window 42, for the tests of what a
// built web view does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_backend.h"
#include "sylk/webview_builder.h"

namespace sylk::testing {

class ViewTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kParent = 42;

  WebViewBuilder builder() { return WebViewBuilder::new_with_web_context(context); }

  // A web view with an HTML page and whatever `configure` adds.
  WebView build(const std::function<void(WebViewBuilder&)>& configure = {}) {
    WebViewBuilder b = builder();
    b.with_html("<p></p>");
    if (configure) configure(b);
    auto built = b.build_in_parent_view(WindowHandle{WindowKind::X11, kParent});
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().text());
    return std::move(built).value();
  }

  static ViewId view_id(const WebView& view) { return static_cast<ViewId>(std::stoul(view.id())); }
  ViewEvents& events(const WebView& view) { return *backend->events(view_id(view)); }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  WebContext context{backend};
};

}  // namespace sylk::testing
