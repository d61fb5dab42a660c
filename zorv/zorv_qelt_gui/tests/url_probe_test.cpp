#include "zorv_qelt_gui/url_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "async/local_executor.h"
#include "loopback_port.h"
#include "zorv_qelt_gui/background_url_probe.h"

namespace zorv_qelt_gui {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackPort;

TEST(UrlProbe, ALocalServerThatAnswersNeedsNoFailurePage) {
  LoopbackPort server(true);
  EXPECT_FALSE(probe_url("http://localhost:" + std::to_string(server.port()) + "/"));
  EXPECT_FALSE(probe_url("http://127.0.0.1:" + std::to_string(server.port())));
}

TEST(UrlProbe, NothingListeningOnLocalhostTriesBothLoopbackAddresses) {
  LoopbackPort bound_only(false);
  const std::string port = std::to_string(bound_only.port());
  const auto failure = probe_url("http://LocalHost:" + port + "/index.html");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->target, "localhost:" + port);
  EXPECT_EQ(failure->error.rfind("127.0.0.1:" + port + ": ", 0), 0u) << failure->error;
  EXPECT_NE(failure->error.find("; [::1]:" + port + ": "), std::string::npos) << failure->error;
}

TEST(UrlProbe, TargetsAndTextsByUrlKind) {
  struct Case {
    const char* url;
    bool fails;
    const char* target;
    const char* error;
  };
  // No budget left: every probed address reports the time-out without connecting.
  const Case cases[] = {
      {"https://127.0.0.1/", true, "127.0.0.1:443", "127.0.0.1:443: probe timeout elapsed"},
      {"http://[::1]:8080/", true, "[::1]:8080", "[::1]:8080: probe timeout elapsed"},
      {"http://localhost:5173", true, "localhost:5173", "127.0.0.1:5173: probe timeout elapsed"},
      {"http:///path", true, "http:///path", "URL has no host"},
      {"not a url", true, "not a url", "URL parse failed: relative URL without a base"},
      {"https://example.com:5173/", false, "", ""},
      {"file:///tmp/index.html", false, "", ""},
      {"qelt-plugin://localhost/", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto failure = probe_url(c.url, milliseconds(0));
    ASSERT_EQ(failure.has_value(), c.fails) << c.url;
    if (!failure) continue;
    EXPECT_EQ(failure->target, c.target) << c.url;
    EXPECT_EQ(failure->error, c.error) << c.url;
  }
}

TEST(BackgroundUrlProbe, HandsTheProbesAnswerToTheAwaitingThread) {
  LoopbackPort server(true);
  LoopbackPort bound_only(false);
  BackgroundUrlProbe answering("http://127.0.0.1:" + std::to_string(server.port()));
  BackgroundUrlProbe silent("http://127.0.0.1:" + std::to_string(bound_only.port()));
  auto answered = async::block_on(answering.take_result());
  auto failed = async::block_on(silent.take_result());
  ASSERT_TRUE(answered.ok());
  EXPECT_FALSE(*answered);
  ASSERT_TRUE(failed.ok());
  ASSERT_TRUE(*failed);
  EXPECT_EQ((*failed)->target, "127.0.0.1:" + std::to_string(bound_only.port()));
}

}  // namespace
}  // namespace zorv_qelt_gui
