// An editor's web-view session over the recording web-view backend: what each frontend builds,
// the errors of creation, a development URL probed off the GUI thread, sizes under the host's
// scale, and the order in which a session goes.
#include "zorv_qelt_gui/web_view_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>

#include <string>
#include <vector>

#include "fake_backend.h"
#include "loopback_port.h"
#include "test_archive.h"
#include "test_support/scoped_env.h"
#include "webview_fixture.h"
#include "zorv_log/log_capture.h"
#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/url_failure_page.h"

namespace zorv_qelt_gui {
namespace {

namespace fs = std::filesystem;
using zorv_clap_adapter::X11Window;

constexpr std::string_view kTarget = "zorv_qelt_gui::session";

class WebViewSessionTest : public qelt::testing::WebViewFixture {
 protected:
  void SetUp() override {
    WebViewFixture::SetUp();
    std::string pattern = ::testing::TempDir() + "web_view_session_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    env.set("XDG_DATA_HOME", (scratch / "data").c_str());
  }
  void TearDown() override {
    session.reset();
    WebViewFixture::TearDown();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  QeltWebViewSessionConfig config(QeltWebFrontend frontend) {
    return QeltWebViewSessionConfig{.frontend = std::move(frontend),
                                    .parent = *ParentWindowHandle::try_from(X11Window{7}),
                                    .plugin_id = "com.quorvane.session-test",
                                    .width = 800,
                                    .height = 600,
                                    .devtools = false,
                                    .backend = backend};
  }
  // Creates the session and keeps it; the error text otherwise.
  std::string create(QeltWebFrontend frontend) {
    auto made = QeltWebViewSession::create(config(std::move(frontend)), handler);
    if (!made.ok()) return std::string(made.error().display());
    session = std::move(made).value();
    view_id = static_cast<sylk::ViewId>(std::stoul(session->webview().dispatch().webview_id()));
    return "";
  }
  std::vector<std::string> session_lines() {
    std::vector<std::string> lines;
    for (auto& record : logs.take())
      if (record.target == kTarget) lines.push_back(record.message);
    return lines;
  }

  fs::path scratch;
  test_support::ScopedEnv env;
  zorv_log::LogCapture logs;
  std::shared_ptr<qelt::QeltCommandHandler> handler = qelt::QeltCommandHandler::create();
  std::vector<uint8_t> archive = qelt::testing::make_archive({{"index.html", "<p>editor</p>"}});
  std::unique_ptr<QeltWebViewSession> session;
};

TEST_F(WebViewSessionTest, AZipFrontendServesTheArchiveInAViewWithItsOwnDataFolder) {
  ASSERT_EQ(create({QeltWebFrontend::Zip{"qelt-plugin", "qelt-plugin://localhost/", archive}}),
            "");
  const fs::path data_dir =
      scratch / "data/com.quorvane.session-test/webview/com.quorvane.session-test";
  EXPECT_EQ(session->data_dir(), data_dir);
  EXPECT_TRUE(fs::is_directory(data_dir));

  const sylk::ViewOptions* options = backend->options(view_id);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->parent_window, 7u);
  EXPECT_EQ(options->data_directory, data_dir);
  EXPECT_EQ(sylk::testing::describe(options->frame), "0,0 800x600");
  EXPECT_TRUE(options->visible);
  EXPECT_FALSE(options->devtools);
  EXPECT_EQ(backend->args("load_url", view_id),
            std::vector<std::string>{"qelt-plugin://localhost/"});
  const auto page = backend->request(view_id, "qelt-plugin", {.uri = "qelt-plugin://localhost/"});
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->body_text(), "<p>editor</p>");
  // The page's commands reach the handler given to the session.
  ASSERT_TRUE(handler->webview().has_value());
  EXPECT_EQ(handler->webview()->webview_id(), std::to_string(view_id));

  // The page-load monitor is the web view's.
  backend->commit(view_id, "qelt-plugin://localhost/");
  EXPECT_EQ(session->page_load_monitor().state(), qelt::PageLoadState::Started);

  EXPECT_EQ(session_lines(),
            (std::vector<std::string>{
                "creating qelt WebView session: plugin_id=com.quorvane.session-test, width=800, "
                "height=600",
                "using GUI data directory: " + data_dir.string(),
                "configuring qelt WebView session zip frontend: url=qelt-plugin://localhost/",
                "creating qelt WebView session completed"}));

  // The web view goes first, then its context; the handler is free again.
  backend->on_call([&](const sylk::testing::FakeCall& call) {
    if (call.op == "remove_view") {
      EXPECT_TRUE(logs.contains("dropping qelt WebView session"));
    }
  });
  session.reset();
  EXPECT_FALSE(backend->has_view(view_id));
  EXPECT_EQ(handler.use_count(), 1);
  EXPECT_EQ(session_lines(),
            (std::vector<std::string>{"dropping qelt WebView session",
                                      "dropping qelt WebView session: webview dropped",
                                      "dropping qelt WebView session: web context dropped"}));
  EXPECT_TRUE(fs::is_directory(data_dir));  // the folder stays
}

TEST_F(WebViewSessionTest, AnHtmlFrontendLoadsItsText) {
  ASSERT_EQ(create({QeltWebFrontend::Html{"<p>hello</p>"}}), "");
  EXPECT_EQ(backend->args("load_html", view_id), std::vector<std::string>{"<p>hello</p>"});
  EXPECT_TRUE(backend->args("load_url", view_id).empty());
}

TEST_F(WebViewSessionTest, CreationFailsWithItsOwnTextsAndReleasesWhatItMade) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QeltWebFrontend frontend;
    const char* error;
  };
  const std::vector<uint8_t> not_an_archive = {'P', 'K', 0, 0};
  const std::vector<Case> cases = {
      {"data home is a file",
       [&] {
         std::ofstream(scratch / "file") << "x";
         env.set("XDG_DATA_HOME", (scratch / "file").c_str());
       },
       QeltWebFrontend{QeltWebFrontend::Html{""}}, "failed to create GUI data directory"},
      {"archive unreadable", [] {},
       QeltWebFrontend{QeltWebFrontend::Zip{"qelt-plugin", "qelt-plugin://localhost/",
                                            not_an_archive}},
       "failed to serve GUI assets"},
      {"web view refused",
       [&] { backend->fail_next("create_view", sylk::Error(sylk::Error::Kind::Io, "no display")); },
       QeltWebFrontend{QeltWebFrontend::Html{""}}, "failed to build webview"},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(create(c.frontend), c.error) << c.name;
    EXPECT_EQ(session, nullptr) << c.name;
    EXPECT_EQ(handler.use_count(), 1) << c.name;
    env.set("XDG_DATA_HOME", (scratch / "data").c_str());
  }
}

TEST_F(WebViewSessionTest, ADevelopmentUrlIsProbedOffTheGuiThreadThenLoadedOrReplaced) {
  testing::LoopbackPort server(true);
  testing::LoopbackPort bound_only(false);
  const std::string up = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  const std::string down = "http://127.0.0.1:" + std::to_string(bound_only.port()) + "/";

  ASSERT_EQ(create({QeltWebFrontend::Url{up}}), "");
  // Creation returns with an empty page; the probe's answer arrives through the run loop.
  EXPECT_EQ(backend->args("load_html", view_id), std::vector<std::string>{""});
  EXPECT_TRUE(backend->args("load_url", view_id).empty());
  ASSERT_TRUE(turn_until([&] { return !backend->args("load_url", view_id).empty(); }));
  EXPECT_EQ(backend->args("load_url", view_id), std::vector<std::string>{up});
  session.reset();

  ASSERT_EQ(create({QeltWebFrontend::Url{down}}), "");
  ASSERT_TRUE(turn_until([&] { return backend->args("load_html", view_id).size() == 2; }));
  EXPECT_TRUE(backend->args("load_url", view_id).empty());
  const std::string target = "127.0.0.1:" + std::to_string(bound_only.port());
  const std::string error = target + ": Connection refused";
  EXPECT_EQ(backend->args("load_html", view_id)[1], url_failure_page(down, target, error));
  EXPECT_TRUE(logs.contains("qelt WebView URL probe failed: url=" + down + ", target=" + target +
                            ", error=" + error));
  // The failure page's Retry may lead to the URL, and the page served there may talk to the
  // plug-in.
  backend->commit(view_id, down);
  backend->post_message(view_id, down, R"({"cmd":"none","callback":1,"error":2,"inner":{}})");
  ASSERT_TRUE(turn_until([&] { return !scripts().empty(); }));  // answered: unknown command
}

TEST_F(WebViewSessionTest, SizesStayLogicalAndTheHostScaleSetsFrameAndZoom) {
  ASSERT_EQ(create({QeltWebFrontend::Html{""}}), "");
  ASSERT_TRUE(session->set_size(1000, 700).ok());
  ASSERT_TRUE(session->set_scale(2.0).ok());
  ASSERT_TRUE(session->hide().ok());
  ASSERT_TRUE(session->show().ok());
  ASSERT_TRUE(session->show().ok());
  if (kHostSizesArePhysical) {
    EXPECT_EQ(backend->args("set_frame", view_id),
              (std::vector<std::string>{"0,0 1000x700", "0,0 2000x1400"}));
    EXPECT_EQ(backend->args("set_zoom", view_id), (std::vector<std::string>{"1", "2"}));
  } else {
    EXPECT_EQ(backend->args("set_frame", view_id),
              (std::vector<std::string>{"0,0 1000x700", "0,0 1000x700"}));
  }
  EXPECT_EQ(backend->args("set_hidden", view_id),
            (std::vector<std::string>{"true", "false", "false"}));
  EXPECT_TRUE(logs.contains(
      "setting qelt WebView size: requested_width=1000, requested_height=700, "
      "applied_width=1000, applied_height=700"));
  EXPECT_TRUE(logs.contains("setting qelt WebView scale: scale=2"));

  // A subnormal scale is refused, and kept.
  EXPECT_EQ(session->set_scale(5e-324).error().display(), "invalid GUI scale");
}

// One rule for X11 whatever the two scales: the host's scale s (its sizes are device pixels)
// and the toolkit's window scale g of the parent (GDK_SCALE or the desktop's). The view fills
// the host's size divided by g in the toolkit's units, and one CSS pixel takes s device
// pixels: the page is zoomed by s / g.
TEST_F(WebViewSessionTest, TheViewFillsTheHostsWindowAndOneCssPixelIsTheHostsScale) {
  if (!kHostSizesArePhysical) GTEST_SKIP() << "host sizes are logical points here";
  struct Case {
    double s;
    double g;
    const char* frame;  // 1000 x 700 logical units: 1000 s x 700 s device pixels, over g
    const char* zoom;
  };
  const Case cases[] = {{1, 1, "0,0 1000x700", "1"},
                        {2, 1, "0,0 2000x1400", "2"},
                        {2, 2, "0,0 1000x700", "1"},
                        {1, 2, "0,0 500x350", "0.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "s=" << c.s << " g=" << c.g);
    backend->set_parent_geometry(7, sylk::ParentGeometry{.scale_factor = c.g});
    ASSERT_EQ(create({QeltWebFrontend::Html{""}}), "");
    ASSERT_TRUE(session->set_size(1000, 700).ok());
    ASSERT_TRUE(session->set_scale(c.s).ok());
    EXPECT_EQ(backend->args("set_frame", view_id).back(), c.frame);
    EXPECT_EQ(backend->args("set_zoom", view_id).back(), c.zoom);
    session.reset();
  }
}

}  // namespace
}  // namespace zorv_qelt_gui
