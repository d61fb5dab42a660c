// A framework web view over the recording backend, with the test thread as the run-loop
// thread: the test plays the host by turning its thread's loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core_foundation/run_loop.h"
#include "fake_backend.h"
#include "qelt/webview.h"
#include "run_loop/run_loop.h"
#include "sylk/webview_builder.h"

namespace qelt::testing {

class WebViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto guard = run_loop::RunLoop::init();
    ASSERT_TRUE(guard.ok());
    guard_.emplace(std::move(guard).value());
  }
  void TearDown() override {
    webview.reset();
    guard_.reset();
  }

  // Builds the web view; `configure` adds to the host builder (an HTML start page is set, and
  // page loads feed the web view's monitor as the framework's builder wires it).
  QeltWebView& make_webview(const std::function<void(sylk::WebViewBuilder&)>& configure = {}) {
    sylk::WebViewBuilder builder = sylk::WebViewBuilder::new_with_web_context(context);
    builder.with_html("<p></p>");
    PageLoadMonitor monitor;
    builder.with_page_load_handler(
        [monitor](sylk::PageLoadEvent event, std::string_view) mutable { monitor.record(event); });
    if (configure) configure(builder);
    auto host = builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, 1});
    EXPECT_TRUE(host.ok());
    view_id = static_cast<sylk::ViewId>(std::stoul(host->id()));
    // The page is there: scripts run at once from here on.
    backend->commit(view_id, "about:blank");
    auto made = QeltWebView::create(std::move(host).value(), std::move(monitor));
    EXPECT_TRUE(made.ok());
    webview.emplace(std::move(made).value());
    return *webview;
  }

  // Keeps a web view that the framework's builder made.
  QeltWebView& keep(QeltWebView built) {
    view_id = static_cast<sylk::ViewId>(std::stoul(built.dispatch().webview_id()));
    webview.emplace(std::move(built));
    return *webview;
  }

  // Leaves the run loop to the web view's own membership.
  void release_test_guard() { guard_.reset(); }

  // One pass of the host's loop over what is ready.
  static void turn() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }
  // Turns the host's loop until `done` holds; false after a generous safety limit.
  static bool turn_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
    }
    return true;
  }

  // The scripts the web view has evaluated so far.
  std::vector<std::string> scripts() const { return backend->args("evaluate_script", view_id); }

  std::shared_ptr<sylk::testing::FakeBackend> backend =
      std::make_shared<sylk::testing::FakeBackend>();
  sylk::WebContext context{backend};
  sylk::ViewId view_id = 0;
  std::optional<QeltWebView> webview;

 private:
  std::optional<run_loop::RunLoopGuard> guard_;
};

}  // namespace qelt::testing
