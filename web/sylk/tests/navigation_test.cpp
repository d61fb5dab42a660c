#include "sylk/navigation.h"

#include <gtest/gtest.h>

#include "view_fixture.h"
#include "zorv_log/log_capture.h"

namespace sylk {
namespace {

TEST(NavigationPolicy, OwnOriginsLoadWebAddressesOfTheMainFrameGoToTheBrowser) {
  AllowedOrigins origins;
  origins.allow_scheme("qelt-plugin");
  origins.allow_origin_of("http://localhost:5173/");
  NavigationPolicy policy(
      origins, [](std::string_view url) { return url.find("blocked") == url.npos; }, false);
  using D = NavigationDecision;
  using O = NavigationPolicy::Outcome;
  const struct {
    NavigationAction action;
    O outcome;
  } cases[] = {
      {{"qelt-plugin://localhost/index.html"}, {D::Allow}},
      {{"qelt-plugin://localhost/frame.html", false}, {D::Allow}},
      {{"http://localhost:5173/app"}, {D::Allow}},
      {{"http://localhost:5173/blocked"}, {D::Cancel}},  // the creator's filter says no
      {{"https://example.com/"}, {D::Cancel, true, true}},
      {{"HTTP://localhost:8080/"}, {D::Cancel, true, true}},
      {{"https://example.com/ad", false}, {D::Cancel, true, false}},  // a subframe
      {{"file:///etc/passwd"}, {D::Cancel, true, false}},
      {{"mailto:someone@example.com"}, {D::Cancel, true, false}},
      {{"about:blank"}, {D::Cancel, true, false}},                  // the page is no HTML text
      {{"https://example.com/file.zip", true, true}, {D::Cancel}},  // no download handler
  };
  for (const auto& c : cases) EXPECT_EQ(policy.decide(c.action), c.outcome) << c.action.url;

  NavigationPolicy downloading(origins, nullptr, true);
  EXPECT_EQ(downloading.decide({"https://example.com/file.zip", true, true}), O{D::Download});
  EXPECT_EQ(downloading.decide({"qelt-plugin://localhost/x"}), O{D::Allow});
  EXPECT_EQ(downloading.decide_response(false), ResponseDecision::Download);
  EXPECT_EQ(downloading.decide_response(true), ResponseDecision::Allow);
  EXPECT_EQ(policy.decide_response(false), ResponseDecision::Allow);
}

using NavigationTest = testing::ViewTest;

TEST_F(NavigationTest, AFailurePageMayLoadTheAddressItStandsForAndNothingElse) {
  zorv_log::LogCapture log;
  WebView view = build([](WebViewBuilder& b) { b.with_allowed_origin("http://127.0.0.1:5173/"); });
  ViewEvents& page = events(view);
  EXPECT_EQ(page.navigation_action({"about:blank"}), NavigationDecision::Allow);
  EXPECT_EQ(page.navigation_action({"http://127.0.0.1:5173/index.html"}),
            NavigationDecision::Allow);
  EXPECT_EQ(page.navigation_action({"https://example.com/help?x=1"}), NavigationDecision::Cancel);
  EXPECT_EQ(page.navigation_action({"smb://server/share", false}), NavigationDecision::Cancel);
  EXPECT_FALSE(page.media_capture_allowed());

  EXPECT_EQ(backend->args("open_in_browser", 0),
            std::vector<std::string>{"https://example.com/help?x=1"});
  std::vector<zorv_log::CapturedRecord> records = log.take();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "opening a link to https://example.com:443 in the user's browser");
  EXPECT_EQ(records[1].level, zorv_log::Level::Warn);
  EXPECT_EQ(records[1].message,
            "refused a navigation to smb://server: not an origin of this web view");
}

}  // namespace
}  // namespace sylk
