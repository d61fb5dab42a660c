#include "sylk/allowed_origins.h"

#include <gtest/gtest.h>

namespace sylk {
namespace {

TEST(AllowedOrigins, OwnSchemesAboutBlankAndTheStartOriginOnly) {
  AllowedOrigins html_page;  // an editor given as HTML text
  html_page.allow_scheme("qelt-channel");
  html_page.allow_about_blank();

  AllowedOrigins dev_server;  // an editor served by a development server
  dev_server.allow_scheme("qelt-channel");
  dev_server.allow_origin_of("http://localhost:5173/index.html");

  const struct {
    const char* url;
    bool html;
    bool dev;
  } cases[] = {
      {"qelt-channel://localhost/fetch", true, true},
      {"QELT-CHANNEL://localhost/", true, true},
      {"about:blank", true, false},
      {"about:blank#top", true, false},
      {"about:srcdoc", false, false},
      {"http://localhost:5173/other/page?x", false, true},
      {"http://LOCALHOST:5173/", false, true},
      {"http://localhost:5174/", false, false},
      {"https://localhost:5173/", false, false},
      {"https://example.com/", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_page.allows(c.url), c.html) << c.url;
    EXPECT_EQ(dev_server.allows(c.url), c.dev) << c.url;
  }
}

}  // namespace
}  // namespace sylk
