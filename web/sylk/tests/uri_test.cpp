#include "sylk/uri.h"

#include <gtest/gtest.h>

#include "sylk/http.h"

namespace sylk {
namespace {

TEST(SplitUri, FindsHostPortPathAndQuery) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<uint16_t> port;
    const char* path;
    const char* query;
  } cases[] = {
      {"qelt-channel://localhost/fetch", "qelt-channel", "localhost", {}, "/fetch", ""},
      {"qelt-channel://localhost/fetch?a=1#x", "qelt-channel", "localhost", {}, "/fetch", "a=1"},
      {"http://user:pw@Example.com:8080", "http", "Example.com", 8080, "", ""},
      {"http://[::1]:5173/app/", "http", "[::1]", 5173, "/app/", ""},
      {"about:blank", "about", "", {}, "blank", ""},
      {"qelt-plugin://localhost//index.html?v=2",
       "qelt-plugin",
       "localhost",
       {},
       "//index.html",
       "v=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<UriParts> parts = split_uri(c.text);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->query, c.query);
  }
  for (const char* bad :
       {"", "/fetch", "1http://x/", "ht tp://x/", "http://x:99999/", "http://x:8a/"}) {
    EXPECT_FALSE(split_uri(bad)) << bad;
  }
}

TEST(SplitUri, OriginsCompareSchemeHostAndEffectivePort) {
  EXPECT_EQ(origin_of("HTTP://LocalHost/x"), origin_of("http://localhost:80/y?z"));
  EXPECT_NE(origin_of("http://localhost:5173/"), origin_of("http://localhost:5174/"));
  EXPECT_NE(origin_of("https://localhost/"), origin_of("http://localhost:443/"));
  EXPECT_EQ(origin_of("http://localhost:5173/app")->text(), "http://localhost:5173");
}

TEST(HttpRecords, HeaderNamesIgnoreCaseAndThePathDropsTheQuery) {
  HttpRequest request{
      "GET", "qelt-channel://localhost/fetch?x=1", {{"X-Channel-Data-Id", "7"}}, {}};
  ASSERT_NE(request.headers.get("x-channel-data-id"), nullptr);
  EXPECT_EQ(*request.headers.get("x-channel-data-id"), "7");
  EXPECT_EQ(request.headers.get("x-channel-data"), nullptr);
  EXPECT_EQ(request.path(), "/fetch");
}

}  // namespace
}  // namespace sylk
