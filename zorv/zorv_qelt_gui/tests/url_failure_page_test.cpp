#include "zorv_qelt_gui/url_failure_page.h"

#include <gtest/gtest.h>

namespace zorv_qelt_gui {
namespace {

TEST(UrlFailurePage, NamesTargetAndErrorsAndOffersRetry) {
  const std::string page = url_failure_page(
      "http://localhost:5173/", "localhost:5173",
      "127.0.0.1:5173: Connection refused; [::1]:5173: Connection refused");
  EXPECT_NE(page.find("<title>Failed to load URL</title>"), std::string::npos);
  EXPECT_NE(page.find("<code>localhost:5173</code>"), std::string::npos);
  EXPECT_NE(page.find("<pre id=\"error\">127.0.0.1:5173: Connection refused; [::1]:5173: "
                      "Connection refused</pre>"),
            std::string::npos);
  EXPECT_NE(page.find("<dd>500 ms</dd>"), std::string::npos);
  EXPECT_NE(page.find("<button id=\"retry\" type=\"button\">Retry</button>"), std::string::npos);
  EXPECT_NE(page.find("const URL_TO_LOAD = \"http://localhost:5173/\";"), std::string::npos);
  EXPECT_NE(page.find("const TIMEOUT_MS = 500;"), std::string::npos);
}

TEST(UrlFailurePage, OutsideTextCannotBreakOutOfMarkupOrScript) {
  const std::string url = "http://127.0.0.1/\"</script><script>alert(1)</script>";
  const std::string page = url_failure_page(url, "<b>t</b>", "e & \"x\"");
  // One script element only: the page's own.
  EXPECT_EQ(page.find("<script>"), page.rfind("<script>"));
  EXPECT_NE(page.find("<code>http://127.0.0.1/&quot;&lt;/script&gt;&lt;script&gt;alert(1)"
                      "&lt;/script&gt;</code>"),
            std::string::npos);
  EXPECT_NE(page.find("\"http://127.0.0.1/\\\"\\x3C/script\\x3E\\x3Cscript\\x3Ealert(1)"
                      "\\x3C/script\\x3E\""),
            std::string::npos);
  EXPECT_NE(page.find("<code>&lt;b&gt;t&lt;/b&gt;</code>"), std::string::npos);
  EXPECT_NE(page.find(">e &amp; &quot;x&quot;</pre>"), std::string::npos);
}

}  // namespace
}  // namespace zorv_qelt_gui
