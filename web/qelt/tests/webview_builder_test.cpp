#include "qelt/webview_builder.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_backend.h"
#include "qelt/init_scripts.h"
#include "run_loop/run_loop.h"
#include "test_archive.h"
#include "webview_fixture.h"
#include "zip/archive_reader.h"

namespace qelt {
namespace {

using testing::make_archive;

const sylk::ParentWindow kParent = sylk::WindowHandle{sylk::WindowKind::X11, 7};

std::vector<std::string> ops(const sylk::testing::FakeBackend& backend) {
  std::vector<std::string> out;
  for (const auto& call : backend.calls()) out.push_back(call.op);
  return out;
}

class WebViewBuilderTest : public testing::WebViewFixture {
 protected:
  std::vector<uint8_t> archive = make_archive({{"index.html", "<p>editor</p>"}});
};

TEST_F(WebViewBuilderTest, BuildsTheEditorWithItsSchemesScriptsAndCommandHandler) {
  auto handler = QeltCommandHandler::create();
  handler->register_command(
      "ping", [](CommandContext) { return base::Result<std::string, std::string>("pong"); });
  auto builder = QeltWebViewBuilder::create(context).with_command_handler(handler).with_zip_assets(
      "qelt-plugin", archive);
  ASSERT_TRUE(builder.ok());
  auto built = std::move(builder).value().with_url("qelt-plugin://localhost/").build(kParent);
  ASSERT_TRUE(built.ok()) << built.error().text();
  keep(std::move(built).value());

  EXPECT_EQ(ops(*backend),
            (std::vector<std::string>{"create_view", "register_scheme", "register_scheme",
                                      "add_script_message_handler", "add_user_script main_frame",
                                      "add_user_script main_frame", "load_url",
                                      "set_key_routing"}));
  EXPECT_EQ(backend->args("create_view", view_id),
            std::vector<std::string>{"parent=7 accept_first_mouse=true"});
  EXPECT_EQ(backend->args("register_scheme", view_id),
            (std::vector<std::string>{"qelt-channel", "qelt-plugin"}));
  // After the host's own `window.ipc` script: the bridge scripts with `window.invoke`.
  EXPECT_EQ(backend->args("add_user_script main_frame", view_id).back(),
            get_initialization_scripts(true));
  EXPECT_EQ(backend->args("load_url", view_id),
            std::vector<std::string>{"qelt-plugin://localhost/"});

  // The page is served from the archive.
  const auto page = backend->request(view_id, "qelt-plugin", {.uri = "qelt-plugin://localhost/"});
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200);
  ASSERT_NE(page->headers.get("Content-Type"), nullptr);
  EXPECT_EQ(*page->headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body_text(), "<p>editor</p>");
  const auto missing =
      backend->request(view_id, "qelt-plugin", {.uri = "qelt-plugin://localhost//"});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body_text(), "Not Found");

  // Page loads feed the web view's monitor.
  EXPECT_EQ(webview->page_load_monitor().state(), PageLoadState::NotStarted);
  backend->commit(view_id, "qelt-plugin://localhost/");
  EXPECT_EQ(webview->page_load_monitor().state(), PageLoadState::Started);

  // The page's commands reach the handler through the run loop, and the reply reaches the
  // page: the handler was given the new web view.
  ASSERT_TRUE(handler->webview().has_value());
  EXPECT_EQ(handler->webview()->webview_id(), std::to_string(view_id));
  backend->post_message(view_id, "qelt-plugin://localhost/",
                        R"({"cmd":"ping","callback":1,"error":2,"inner":{}})");
  EXPECT_TRUE(scripts().empty());
  ASSERT_TRUE(turn_until([&] { return !scripts().empty(); }));
  EXPECT_EQ(scripts(), std::vector<std::string>{R"(window.__QELT_INTERNALS__.invoke[1]("pong"))"});

  backend->finish(view_id, "qelt-plugin://localhost/");
  EXPECT_EQ(webview->page_load_monitor().state(), PageLoadState::Finished);
}

TEST_F(WebViewBuilderTest, WithoutACommandHandlerThePageGetsNoInvokeAndKeysFollowTheRouting) {
  KeyboardRouting routing;
  routing.route_key_event({.key = NamedKey::Escape}, KeyDisposition::Host);
  auto built = QeltWebViewBuilder::create(context)
                   .with_keyboard_routing(routing)
                   .with_html("<p>a</p>")
                   .with_html("<p>b</p>")
                   .build(kParent);
  ASSERT_TRUE(built.ok()) << built.error().text();
  keep(std::move(built).value());

  EXPECT_EQ(ops(*backend), (std::vector<std::string>{"create_view", "register_scheme",
                                                     "add_user_script main_frame",
                                                     "add_user_script main_frame", "load_html",
                                                     "set_key_routing"}));
  EXPECT_EQ(backend->args("add_user_script main_frame", view_id).back(),
            get_initialization_scripts(false));
  EXPECT_EQ(backend->args("load_html", view_id), std::vector<std::string>{"<p>b</p>"});
  EXPECT_EQ(backend->key_route(view_id, {.key_code = 53}), sylk::KeyRoute::HostOnly);
  EXPECT_EQ(backend->key_route(view_id, {.key_code = 0}), sylk::KeyRoute::WebViewOnly);
}

TEST_F(WebViewBuilderTest, HostRefusalsFailTheBuildBeforeAnythingIsBuilt) {
  auto handler = QeltCommandHandler::create();
  // The same scheme twice: the first registration stays, the build reports the second.
  auto duplicate =
      QeltWebViewBuilder::create(context).with_command_handler(handler).with_zip_assets(
          "qelt-channel", archive);
  ASSERT_TRUE(duplicate.ok());
  auto built = std::move(duplicate).value().with_url("qelt-channel://localhost/").build(kParent);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind(), WebViewError::Kind::WebView);
  EXPECT_EQ(built.error().text(),
            "WebView error: Duplicate custom protocol 'qelt-channel' registered on the "
            "WebViewBuilder");

  std::thread([&] {
    auto off_main =
        QeltWebViewBuilder::create(context).with_command_handler(handler).build(kParent);
    ASSERT_FALSE(off_main.ok());
    EXPECT_EQ(off_main.error().text(), "WebView error: not on the main thread");
  }).join();

  auto foreign_parent =
      QeltWebViewBuilder::create(context).build(sylk::WindowHandle{sylk::WindowKind::Cocoa, 7});
  ASSERT_FALSE(foreign_parent.ok());
  EXPECT_EQ(foreign_parent.error().text(),
            "WebView error: the window handle kind is not supported");

  EXPECT_TRUE(backend->calls().empty());
  EXPECT_FALSE(handler->webview().has_value());
}

TEST_F(WebViewBuilderTest, BytesThatAreNotAnArchiveAreAnIoError) {
  std::vector<uint8_t> cut(archive.begin(), archive.end() - 1);
  const std::string reason = zip::ArchiveReader::open(cut).error().message;
  auto builder = QeltWebViewBuilder::create(context).with_zip_assets("qelt-plugin", cut);
  ASSERT_FALSE(builder.ok());
  EXPECT_EQ(builder.error(), WebViewError(WebViewError::Kind::Io, reason));
  EXPECT_EQ(builder.error().text(), "IO error: " + reason);
}

// No run loop on this thread: the host web view is built, then destroyed again.
TEST(WebViewBuilderWithoutRunLoop, FailsAfterBuildingAndDestroysTheHostWebView) {
  ASSERT_FALSE(run_loop::RunLoop::is_initialized());
  auto backend = std::make_shared<sylk::testing::FakeBackend>();
  sylk::WebContext context(backend);
  auto handler = QeltCommandHandler::create();
  auto built =
      QeltWebViewBuilder::create(context).with_command_handler(handler).with_html("<p></p>").build(
          kParent);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().text(), "RunLoop is not initialized on the current thread");
  const std::vector<std::string> calls = ops(*backend);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "create_view");
  EXPECT_EQ(calls.back(), "remove_view");
  EXPECT_FALSE(backend->has_view(backend->calls().front().view));
  EXPECT_FALSE(handler->webview().has_value());
}

}  // namespace
}  // namespace qelt
