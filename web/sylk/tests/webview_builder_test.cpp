#include "sylk/webview_builder.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_backend.h"
#include "zorv_log/log_capture.h"

namespace sylk {
namespace {

using testing::FakeBackend;
using testing::FakeCall;

constexpr WindowHandle kParent{WindowKind::X11, 42};

class WebViewBuilderTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  WebContext context{backend};

  WebViewBuilder builder() { return WebViewBuilder::new_with_web_context(context); }
  ViewId view_id(const WebView& view) { return static_cast<ViewId>(std::stoul(view.id())); }
};

TEST_F(WebViewBuilderTest, BuildsTheViewWithItsSchemesHandlerScriptsAndStartPage) {
  CustomProtocolHandler ignore = [](std::string_view, HttpRequest, CustomProtocolResponder) {};
  auto built = builder()
                   .with_accept_first_mouse(true)
                   .add_custom_scheme("qelt-channel", ignore)
                   .add_custom_scheme("qelt-plugin", ignore)
                   .set_page_message_handler([](const HttpRequest&) {})
                   .with_initialization_script("bridge()", true)
                   .with_initialization_script("", true)
                   .with_initialization_script("everywhere()", false)
                   .with_html("<p>not loaded: a start address wins</p>")
                   .with_url("qelt-plugin://localhost/")
                   .build_in_parent_view(kParent);
  ASSERT_TRUE(built) << built.error().text();
  ViewId id = view_id(*built);

  std::vector<FakeCall> calls = backend->calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], (FakeCall{"create_view", id, "parent=42 accept_first_mouse=true"}));
  EXPECT_EQ(calls[1], (FakeCall{"register_scheme", id, "qelt-channel"}));
  EXPECT_EQ(calls[2], (FakeCall{"register_scheme", id, "qelt-plugin"}));
  EXPECT_EQ(calls[3], (FakeCall{"add_script_message_handler", id, ""}));
  EXPECT_EQ(calls[4].op, "add_user_script main_frame");
  EXPECT_NE(calls[4].arg.find("window.webkit.messageHandlers.ipc.postMessage(s)"),
            std::string::npos);
  EXPECT_EQ(calls[5], (FakeCall{"add_user_script main_frame", id, "bridge()"}));
  EXPECT_EQ(calls[6], (FakeCall{"add_user_script all_frames", id, "everywhere()"}));
  EXPECT_EQ(calls[7], (FakeCall{"load_url", id, "qelt-plugin://localhost/"}));

  // Ids count up per process; the next web view gets the next one.
  auto second = builder().with_html("<p></p>").build_in_parent_view(kParent);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id(), std::to_string(id + 1));
  EXPECT_EQ(backend->args("load_html", id + 1), std::vector<std::string>{"<p></p>"});
}

TEST_F(WebViewBuilderTest, RefusesToBuildAndMakesNothing) {
  CustomProtocolHandler ignore = [](std::string_view, HttpRequest, CustomProtocolResponder) {};
  auto duplicate = builder()
                       .add_custom_scheme("a", ignore)
                       .add_custom_scheme("a", ignore)
                       .add_custom_scheme("b", ignore)
                       .add_custom_scheme("b", ignore)
                       .build_in_parent_view(kParent);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text(),
            "Duplicate custom protocol 'a' registered on the WebViewBuilder");

  auto no_handle = builder().build_in_parent_view(base::err(std::string("handle not available")));
  ASSERT_FALSE(no_handle);
  EXPECT_EQ(no_handle.error().text(), "handle not available");

  auto cocoa = builder().build_in_parent_view(WindowHandle{WindowKind::Cocoa, 1});
  ASSERT_FALSE(cocoa);
  EXPECT_EQ(cocoa.error().text(), "the window handle kind is not supported");

  std::optional<base::Result<WebView, Error>> elsewhere;
  std::thread([&] { elsewhere.emplace(builder().build_in_parent_view(kParent)); }).join();
  ASSERT_FALSE(*elsewhere);
  EXPECT_EQ(elsewhere->error().text(), "not on the main thread");

  EXPECT_TRUE(backend->calls().empty());
}

TEST_F(WebViewBuilderTest, APlatformFailureDuringTheBuildRemovesTheHalfBuiltView) {
  backend->fail_next("register_scheme", Error(Error::Kind::SchemeRegistrationFailed, "bad scheme"));
  auto built = builder()
                   .add_custom_scheme("bad scheme", [](auto, auto, auto) {})
                   .build_in_parent_view(kParent);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind(), Error::Kind::SchemeRegistrationFailed);
  std::vector<FakeCall> calls = backend->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, "remove_view");
  EXPECT_FALSE(backend->has_view(calls.back().view));
}

TEST_F(WebViewBuilderTest, PageMessagesReachTheHandlerOnlyFromTheViewsOwnOrigins) {
  zorv_log::LogCapture log;
  std::vector<std::pair<std::string, std::string>> received;  // (uri, body)
  auto view = builder()
                  .add_custom_scheme("qelt-channel", [](auto, auto, auto) {})
                  .set_page_message_handler([&](const HttpRequest& request) {
                    received.emplace_back(request.uri, std::string(request.body_text()));
                  })
                  .with_html("<p></p>")
                  .build_in_parent_view(kParent);
  ASSERT_TRUE(view);
  ViewId id = view_id(*view);

  backend->post_message(id, "about:blank", "one");
  backend->post_message(id, "https://example.com/page?q=1", "two");
  backend->post_message(id, "qelt-channel://localhost/", "three");

  EXPECT_EQ(received, (std::vector<std::pair<std::string, std::string>>{
                          {"about:blank", "one"}, {"qelt-channel://localhost/", "three"}}));
  std::vector<zorv_log::CapturedRecord> records = log.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Warn);
  EXPECT_EQ(records[0].message,
            "dropped a page message from https://example.com:443: not an origin of this web view");
}

TEST_F(WebViewBuilderTest, SchemeRequestsPageLoadsAndOperationsReachTheirPlaces) {
  std::optional<CustomProtocolResponder> held;
  std::vector<std::string> loads;
  auto built =
      builder()
          .add_custom_scheme("now",
                             [](std::string_view webview_id, HttpRequest request,
                                CustomProtocolResponder responder) {
                               HttpResponse response;
                               response.body.assign(webview_id.begin(), webview_id.end());
                               response.headers.append("path", std::string(request.path()));
                               responder.respond(std::move(response));
                             })
          .add_custom_scheme("later",
                             [&](auto, auto, CustomProtocolResponder responder) {
                               held.emplace(std::move(responder));
                             })
          .with_page_load_handler([&](PageLoadEvent event, std::string_view url) {
            loads.push_back((event == PageLoadEvent::Started ? "started " : "finished ") +
                            std::string(url));
          })
          .set_page_message_handler([](const HttpRequest&) {})
          .build_in_parent_view(kParent);
  ASSERT_TRUE(built);
  WebView view = std::move(*built);
  ViewId id = view_id(view);

  std::optional<HttpResponse> answer = backend->request(id, "now", {"GET", "now://x/a?b", {}, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body_text(), view.id());
  EXPECT_EQ(*answer->headers.get("path"), "/a");

  backend->commit(id, "qelt-plugin://localhost/");
  backend->finish(id, "qelt-plugin://localhost/");
  EXPECT_EQ(loads, (std::vector<std::string>{"started qelt-plugin://localhost/",
                                             "finished qelt-plugin://localhost/"}));

  EXPECT_TRUE(view.set_bounds({LogicalPosition{0, 0}, LogicalSize{800, 600}}));
  EXPECT_TRUE(view.set_visible(false));
  EXPECT_TRUE(view.focus_parent());
  backend->fail_next("evaluate_script", Error(Error::Kind::MessageSendFailed));
  auto failed = view.evaluate_script("a()");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Failed to send the message");
  KeyboardEventRouting routing;
  routing.default_key_route = KeyRoute::HostOnly;
  routing.default_accelerator_route = KeyRoute::Both;
  EXPECT_EQ(backend->key_route(id, {.key_code = 0}), KeyRoute::WebViewOnly);
  EXPECT_TRUE(view.set_keyboard_event_routing(routing));
  EXPECT_EQ(backend->key_route(id, {.key_code = 0}), KeyRoute::HostOnly);
  EXPECT_EQ(backend->accelerator_route(id, {.key_code = 8, .command = true}).route, KeyRoute::Both);
  EXPECT_EQ(backend->args("set_frame", id),
            std::vector<std::string>{"logical(0,0) logical(800x600)"});
  EXPECT_EQ(backend->args("set_hidden", id), std::vector<std::string>{"true"});
  EXPECT_EQ(backend->args("focus_parent", id).size(), 1u);
  EXPECT_EQ(backend->args("evaluate_script", id), std::vector<std::string>{"a()"});

  // A response given after the web view is gone writes nothing.
  auto slot = backend->request_deferred(id, "later", {"GET", "later://x/", {}, {}});
  ASSERT_TRUE(held);
  size_t before = backend->calls().size();
  { WebView dropped = std::move(view); }
  std::vector<FakeCall> calls = backend->calls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before], (FakeCall{"remove_script_message_handler", id, ""}));
  EXPECT_EQ(calls[before + 1], (FakeCall{"remove_view", id, ""}));
  held->respond(HttpResponse{});
  EXPECT_FALSE(*slot);
}

}  // namespace
}  // namespace sylk
