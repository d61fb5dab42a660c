#include "quorvane_plugin_diagnostics/dsn.h"

#include <gtest/gtest.h>

namespace quorvane_plugin_diagnostics {
namespace {

TEST(Dsn, ReadsKeyHostPortPathAndProject) {
  struct Case {
    std::string_view text;
    std::string_view url;
    std::string_view auth;
    std::string_view written;
  };
  const Case cases[] = {
      {"https://abc@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/envelope/",
       "Sentry sentry_version=7, sentry_key=abc, sentry_client=c/1",
       "https://abc@o1.ingest.example.io/42"},
      {"https://abc:secret@127.0.0.1:8443/sentry/7",
       "https://127.0.0.1:8443/sentry/api/7/envelope/",
       "Sentry sentry_version=7, sentry_key=abc, sentry_client=c/1, sentry_secret=secret",
       "https://abc@127.0.0.1:8443/sentry/7"},
      {"https://k@[::1]:9/1", "https://[::1]:9/api/1/envelope/",
       "Sentry sentry_version=7, sentry_key=k, sentry_client=c/1", "https://k@[::1]:9/1"},
  };
  for (const Case& c : cases) {
    const std::optional<Dsn> dsn = parse_dsn(c.text);
    ASSERT_TRUE(dsn.has_value()) << c.text;
    EXPECT_EQ(dsn->envelope_url(), c.url);
    EXPECT_EQ(dsn->auth_header("c/1"), c.auth);
    EXPECT_EQ(dsn->to_string(), c.written);
  }
}

TEST(Dsn, RefusesAnythingButACompleteHttpsDsn) {
  for (std::string_view text :
       {"", "not a dsn", "http://abc@example.io/42", "https://example.io/42",
        "https://@example.io/42", "https://abc@example.io", "https://abc@example.io/",
        "https://abc@/42", "https://abc@example.io:/42", "https://abc@example.io:0/42",
        "https://abc@example.io:65536/42", "https://abc@example.io:8x/42",
        "https://abc@example.io/42?x=1", "https://abc@example.io/42#f",
        "https://a bc@example.io/42", "https://abc@[::1/42", "https://abc:@example.io/42",
        "https://abc@example.io//42"}) {
    EXPECT_FALSE(parse_dsn(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
