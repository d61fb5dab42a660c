// The web view's operations that ask the page or its data store something back.
#include <gtest/gtest.h>

#include "sylk/cookie.h"
#include "view_fixture.h"

namespace sylk {
namespace {

TEST(Cookies, ADomainCookieGoesToItsHostAndASecureOneOnlyOverSafeConnections) {
  const Cookie plain{.name = "a", .domain = ".example.com"};
  const Cookie secure{.name = "b", .domain = "example.com", .secure = true};
  const Cookie local{.name = "c", .domain = "localhost", .secure = true};
  const Cookie loopback{.name = "d", .domain = "127.0.0.1", .secure = true};
  const Cookie loopback6{.name = "e", .domain = "[::1]", .secure = true};
  const Cookie hostless{.name = "f"};
  const struct {
    const Cookie& cookie;
    const char* url;
    bool applies;
  } cases[] = {
      {plain, "http://EXAMPLE.com/x", true},     {plain, "http://www.example.com/", false},
      {secure, "https://example.com/", true},    {secure, "http://example.com/", false},
      {local, "http://localhost:5173/", true},   {loopback, "http://127.0.0.1/", true},
      {loopback6, "http://[::1]:8080/", true},   {hostless, "about:blank", true},
      {hostless, "https://example.com/", false}, {plain, "about:blank", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cookie_applies_to(c.cookie, c.url), c.applies) << c.cookie.name << " " << c.url;
  }
}

using PageOperationsTest = testing::ViewTest;

TEST_F(PageOperationsTest, CookieAnswersAreAwaitedOnTheMainLoopForAtMostASecond) {
  WebView view = build();
  backend->set_cookies({{.name = "a", .domain = "example.com"}, {.name = "b", .domain = "other"}});
  backend->set_cookie_answer_delay(3);
  auto all = view.cookies_for_url("https://example.com/");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].name, "a");
  EXPECT_EQ(backend->main_loop_turns(), 3);
  ASSERT_TRUE(view.delete_cookie({.name = "a"}));
  EXPECT_EQ(view.cookies()->size(), 1u);

  backend->set_cookie_answer_delay(std::nullopt);  // the store never answers
  auto late = view.set_cookie({.name = "c"});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "IO error: timed out waiting for cookies response");
  EXPECT_EQ(backend->main_loop_turns(), 9 + 500);

  auto unreadable = view.cookies_for_url("example.com/page");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), Error::Kind::InvalidUrl);
  EXPECT_EQ(unreadable.error().text(), "relative URL without a base");
}

TEST_F(PageOperationsTest, TheAddressMustBeUtf8) {
  WebView view = build();
  EXPECT_EQ(view.url().value(), "");  // nothing loaded yet
  backend->commit(view_id(view), "qelt-plugin://localhost/index.html");
  EXPECT_EQ(view.url().value(), "qelt-plugin://localhost/index.html");
  backend->set_current_url(view_id(view), "qelt-plugin://localhost/\xFF");
  ASSERT_FALSE(view.url());
  EXPECT_EQ(view.url().error().text(), "invalid utf-8 sequence of 1 bytes from index 24");
  EXPECT_EQ(webview_version(context).value(), "2.40.5");
}

}  // namespace
}  // namespace sylk
