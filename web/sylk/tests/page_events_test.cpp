#include <gtest/gtest.h>

#include "view_fixture.h"
#include "zorv_log/log_capture.h"

namespace sylk {
namespace {

using PageEventsTest = testing::ViewTest;

TEST_F(PageEventsTest, ScriptsGivenBeforeTheFirstCommitRunRightAfterItInOrderOnce) {
  std::vector<std::string> seen;  // page loads and scripts as the backend got them
  WebView view = build([&](WebViewBuilder& b) {
    b.with_page_load_handler([&](PageLoadEvent event, std::string_view url) {
      seen.push_back((event == PageLoadEvent::Started ? "started " : "finished ") +
                     std::string(url));
    });
  });
  ViewId id = view_id(view);
  backend->on_call([&](const testing::FakeCall& call) {
    if (call.op == "evaluate_script") seen.push_back(call.arg);
  });

  for (const char* script : {"one()", "two()", "three()"})
    ASSERT_TRUE(view.evaluate_script(script));
  EXPECT_TRUE(seen.empty());
  backend->commit(id, "about:blank");
  ASSERT_TRUE(view.evaluate_script("four()"));
  backend->finish(id, "about:blank");
  backend->commit(id, "about:blank");  // a later page runs nothing held back
  EXPECT_EQ(seen,
            (std::vector<std::string>{"started about:blank", "one()", "two()", "three()", "four()",
                                      "finished about:blank", "started about:blank"}));
}

// A crashed page is loaded again at its address each time: the one committed last, or, when
// its process went before anything committed, the one asked for (a reload would find nothing
// to reload then); a page given as text is given again.
TEST_F(PageEventsTest, ACrashedPageIsReportedAndLoadedAgainAtItsAddressEveryTime) {
  struct Case {
    const char* name;
    std::function<void(WebViewBuilder&)> start;
    std::vector<std::string> commits;
    std::string op;  // what each crash asks of the backend
    std::string arg;
  };
  const Case cases[] = {
      {"nothing committed yet",
       [](WebViewBuilder& b) { b.with_url("app://localhost/").with_headers({{"X-A", "1"}}); },
       {}, "load_url", "app://localhost/\nX-A: 1"},
      {"committed where it was asked", [](WebViewBuilder& b) { b.with_url("app://localhost/"); },
       {"app://localhost/"}, "load_url", "app://localhost/"},
      {"moved on within its origin", [](WebViewBuilder& b) { b.with_url("app://localhost/"); },
       {"app://localhost/", "app://localhost/guide.html"}, "load_url",
       "app://localhost/guide.html"},
      {"a page given as text", {}, {"about:blank"}, "load_html", "<p></p>"},
      {"a page given as text that went to an address", {}, {"about:blank", "app://localhost/"},
       "load_url", "app://localhost/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_log::LogCapture log;
    int reports = 0;
    WebView view = build([&](WebViewBuilder& b) {
      if (c.start) c.start(b);
      b.with_process_terminated_handler([&] { ++reports; });
    });
    ViewId id = view_id(view);
    for (const std::string& url : c.commits) backend->commit(id, url);
    const size_t loads_before = backend->args(c.op, id).size();
    for (int crash = 0; crash < 3; ++crash) events(view).web_process_terminated();
    EXPECT_EQ(reports, 3);
    const std::vector<std::string> loads = backend->args(c.op, id);
    EXPECT_EQ(std::vector<std::string>(loads.begin() + static_cast<ptrdiff_t>(loads_before), loads.end()),
              std::vector<std::string>(3, c.arg));
    EXPECT_EQ(backend->args("reload", id).size(), 0u);
    std::vector<zorv_log::CapturedRecord> records = log.take();
    ASSERT_EQ(records.size(), 3u);
    for (const zorv_log::CapturedRecord& record : records) {
      EXPECT_EQ(record.level, zorv_log::Level::Warn);
      EXPECT_EQ(record.message, "the page of web view " + view.id() + " crashed; reloading it");
    }
  }
}

TEST_F(PageEventsTest, AHandlerThatDropsItsWebViewEndsTheEventThere) {
  std::optional<WebView> view;
  view.emplace(build([&](WebViewBuilder& b) {
    b.with_page_load_handler([&](PageLoadEvent, std::string_view) { view.reset(); });
  }));
  ViewId id = view_id(*view);
  ASSERT_TRUE(view->evaluate_script("held()"));
  backend->commit(id, "about:blank");
  EXPECT_FALSE(view);
  EXPECT_TRUE(backend->args("evaluate_script", id).empty());
}

TEST_F(PageEventsTest, OnlyTextInUtf8IsAPageMessage) {
  std::vector<std::string> received;
  std::string title;
  WebView view = build([&](WebViewBuilder& b) {
    b.set_page_message_handler(
        [&](const HttpRequest& request) { received.emplace_back(request.body_text()); });
    b.with_title_handler([&](std::string_view text) { title = text; });
  });
  ViewId id = view_id(view);
  backend->post_message(id, "about:blank", std::nullopt);  // a number or an object
  backend->post_message(id, "about:blank", "bad \xFF");
  backend->post_message(id, "about:blank#\xFF", "from a bad address");
  backend->post_message(id, "about:blank", "first");
  backend->post_message(id, "about:blank", "second");
  EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));

  events(view).title_changed("Brimlet Pro");
  EXPECT_EQ(title, "Brimlet Pro");
}

}  // namespace
}  // namespace sylk
