#include "qelt/webview.h"

#include <gtest/gtest.h>

#include <thread>

#include "qelt/channel_data_store.h"
#include "webview_fixture.h"
#include "zorv_log/log_capture.h"

namespace qelt {
namespace {

using testing::WebViewFixture;

class WebViewDispatchTest : public WebViewFixture {};

TEST_F(WebViewDispatchTest, OnTheRunLoopThreadOperationsRunBeforeTheyReturn) {
  WebViewDispatch dispatch = make_webview().dispatch();
  EXPECT_TRUE(dispatch.is_alive());
  EXPECT_EQ(dispatch.webview_id(), std::to_string(view_id));

  ASSERT_TRUE(dispatch.post_set_visible(false).ok());
  ASSERT_TRUE(
      dispatch.post_set_bounds({sylk::PhysicalPosition{2, 4}, sylk::LogicalSize{800, 600}}).ok());
  ASSERT_TRUE(dispatch.post_focus_parent().ok());
  ASSERT_TRUE(dispatch.post_evaluate_script("a()").ok());
  KeyboardRouting routing;
  routing.route_key_event({.key = NamedKey::Escape}, KeyDisposition::Host);
  ASSERT_TRUE(dispatch.post_set_keyboard_routing(routing).ok());
  ASSERT_TRUE(dispatch.post_set_zoom(1.5).ok());
  ASSERT_TRUE(dispatch.post_load_html("<p>x</p>").ok());
  ASSERT_TRUE(dispatch.post_load_url("http://127.0.0.1:5173/").ok());

  EXPECT_EQ(backend->args("set_zoom", view_id), std::vector<std::string>{"1.5"});
  EXPECT_EQ(backend->args("load_html", view_id).back(), "<p>x</p>");
  EXPECT_EQ(backend->args("load_url", view_id), std::vector<std::string>{"http://127.0.0.1:5173/"});
  EXPECT_EQ(backend->args("set_hidden", view_id), std::vector<std::string>{"true"});
  EXPECT_EQ(backend->args("set_frame", view_id), std::vector<std::string>{"2,4 800x600"});
  EXPECT_EQ(backend->args("focus_parent", view_id).size(), 1u);
  EXPECT_EQ(scripts(), std::vector<std::string>{"a()"});
  EXPECT_EQ(backend->key_route(view_id, {.key_code = 53}), sylk::KeyRoute::HostOnly);

  // Applying the empty routing again removes the rule.
  ASSERT_TRUE(apply_keyboard_routing(*webview, KeyboardRouting{}).ok());
  EXPECT_EQ(backend->key_route(view_id, {.key_code = 53}), sylk::KeyRoute::WebViewOnly);
}

TEST_F(WebViewDispatchTest, FromAnotherThreadOperationsArePostedToTheRunLoop) {
  WebViewDispatch dispatch = make_webview().dispatch();
  std::thread([dispatch] {
    EXPECT_TRUE(dispatch.post_set_visible(false).ok());
    EXPECT_TRUE(dispatch.post_evaluate_script("first()").ok());
    EXPECT_TRUE(dispatch.post_evaluate_script("second()").ok());
  }).join();
  EXPECT_TRUE(backend->args("set_hidden", view_id).empty());

  ASSERT_TRUE(turn_until([&] { return scripts().size() == 2; }));
  EXPECT_EQ(backend->args("set_hidden", view_id), std::vector<std::string>{"true"});
  EXPECT_EQ(scripts(), (std::vector<std::string>{"first()", "second()"}));
}

TEST_F(WebViewDispatchTest, CursorCallsAnswerOnTheRunLoopThreadOnly) {
  WebViewDispatch dispatch = make_webview().dispatch();
  EXPECT_TRUE(dispatch.set_cursor("text"));
  dispatch.set_cursor_hidden(true);
  EXPECT_TRUE(dispatch.cursor_hidden());
  std::thread([dispatch] {
    EXPECT_FALSE(dispatch.set_cursor("pointer"));
    EXPECT_FALSE(dispatch.cursor_hidden());
    dispatch.set_cursor_hidden(false);
  }).join();
  EXPECT_TRUE(dispatch.cursor_hidden());
  EXPECT_EQ(backend->args("set_cursor", view_id), std::vector<std::string>{"text"});

  webview.reset();
  EXPECT_FALSE(dispatch.set_cursor("text"));
  EXPECT_FALSE(dispatch.cursor_hidden());
}

TEST_F(WebViewDispatchTest, AReleasedWebViewIsClosedAndQueuedOperationsDoNothing) {
  WebViewDispatch dispatch = make_webview().dispatch();
  zorv_log::LogCapture log;
  ChannelDataStore& store = ChannelDataStore::global();
  uint32_t queued_data = store.next_id();
  store.insert(queued_data, dispatch.webview_id(), {});
  std::thread([&] {
    EXPECT_TRUE(dispatch.post_evaluate_script("late()").ok());
    EXPECT_TRUE(dispatch.post_evaluate_script_with_channel_data("fetch()", queued_data).ok());
  }).join();

  webview.reset();
  EXPECT_FALSE(backend->has_view(view_id));
  EXPECT_FALSE(dispatch.is_alive());
  for (int i = 0; i < 3; ++i) turn();
  EXPECT_TRUE(scripts().empty());
  EXPECT_FALSE(store.contains(queued_data));
  EXPECT_TRUE(log.take().empty());

  uint32_t data = store.next_id();
  store.insert(data, dispatch.webview_id(), {});
  auto closed = dispatch.post_evaluate_script_with_channel_data("fetch()", data);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().text(), "WebView is closed");
  EXPECT_FALSE(store.contains(data));
  EXPECT_EQ(dispatch.post_evaluate_script("x()").error().text(), "WebView is closed");
}

TEST_F(WebViewDispatchTest, AHostFailureIsLoggedAndTheCallerSeesSuccess) {
  WebViewDispatch dispatch = make_webview().dispatch();
  zorv_log::LogCapture log;
  backend->fail_next("set_frame", sylk::Error(sylk::Error::Kind::MessageSendFailed));
  EXPECT_TRUE(dispatch.post_set_bounds({}).ok());

  // A payload whose script the host failed to run stays until its web view goes.
  uint32_t data = ChannelDataStore::global().next_id();
  ChannelDataStore::global().insert(data, dispatch.webview_id(), {});
  backend->fail_next("evaluate_script", sylk::Error(sylk::Error::Kind::Io, "gone"));
  EXPECT_TRUE(dispatch.post_evaluate_script_with_channel_data("fetch()", data).ok());
  EXPECT_TRUE(ChannelDataStore::global().contains(data));

  std::vector<zorv_log::CapturedRecord> records = log.take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  EXPECT_EQ(records[0].target, "qelt::webview");
  EXPECT_EQ(records[0].message, "qelt WebView set_bounds failed: Failed to send the message");
  EXPECT_EQ(records[1].message, "qelt WebView evaluate_script failed: IO error: gone");

  webview.reset();
  EXPECT_FALSE(ChannelDataStore::global().contains(data));
}

TEST_F(WebViewDispatchTest, TheWebViewIsMadeOnlyOnTheRunLoopThreadAndGoesBeforeTheRunLoop) {
  sylk::WebViewBuilder builder = sylk::WebViewBuilder::new_with_web_context(context);
  auto host = builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, 1});
  ASSERT_TRUE(host.ok());
  sylk::ViewId id = static_cast<sylk::ViewId>(std::stoul(host->id()));
  std::optional<base::Result<QeltWebView, WebViewError>> elsewhere;
  std::thread([&] {
    elsewhere.emplace(QeltWebView::create(std::move(host).value(), PageLoadMonitor()));
  }).join();
  ASSERT_FALSE(elsewhere->ok());
  EXPECT_EQ(elsewhere->error().text(), "RunLoop is not initialized on the current thread");
  EXPECT_FALSE(backend->has_view(id));

  // The web view is a member of the run loop: with the test's own guard gone it keeps the
  // run loop up, and releasing it destroys the view first and then ends the run loop.
  make_webview();
  release_test_guard();
  EXPECT_TRUE(run_loop::RunLoop::is_initialized());
  webview.reset();
  EXPECT_FALSE(backend->has_view(view_id));
  EXPECT_FALSE(run_loop::RunLoop::is_initialized());
}

}  // namespace
}  // namespace qelt
