#include "quorvane_plugin_diagnostics/report_event.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "json/write.h"

namespace quorvane_plugin_diagnostics {
namespace {

using std::chrono::system_clock;

system_clock::time_point at_micros(int64_t micros) {
  return system_clock::time_point(std::chrono::microseconds(micros));
}

TEST(ReportEvent, MessageEventCarriesScopeReleaseAndClient) {
  ReportScope scope;
  scope.set_tag("stage", "set_parent");
  scope.set_tag("code", "gui.unsupported_host_threading");
  scope.set_extra("instance_id", 3);
  scope.fingerprint = {"brimlet_pro", "gui.unsupported_host_threading"};
  const json::Value event = build_message_event(MessageEvent{
      .event_id = "0123456789abcdef0123456789abcdef",
      .timestamp = at_micros(1'700'000'000'123'456),
      .level = "error",
      .message = "gui.unsupported_host_threading",
      .release = "brimlet-pro@1.0.2",
      .environment = "production",
      .scope = &scope,
  });
  EXPECT_EQ(json::write(event, {.sort_keys = true}),
            R"({"environment":"production","event_id":"0123456789abcdef0123456789abcdef",)"
            R"("extra":{"instance_id":3},)"
            R"("fingerprint":["brimlet_pro","gui.unsupported_host_threading"],"level":"error",)"
            R"("message":{"formatted":"gui.unsupported_host_threading"},"platform":"native",)"
            R"("release":"brimlet-pro@1.0.2",)"
            R"("sdk":{"name":"quorvane.plugin-diagnostics","version":"1.0.0"},)"
            R"("tags":{"code":"gui.unsupported_host_threading","stage":"set_parent"},)"
            R"("timestamp":"2023-11-14T22:13:20.123456Z"})");
}

TEST(ReportEvent, EnvelopeHasHeaderItemHeaderWithByteLengthAndPayload) {
  const json::Value event(json::Object{{"event_id", "ab"}, {"message", "é"}});
  const Dsn dsn{.public_key = "key", .host = "127.0.0.1", .port = 8443, .project_id = "42"};
  EXPECT_EQ(event_envelope(event, dsn, at_micros(0)),
            "{\"dsn\":\"https://key@127.0.0.1:8443/42\",\"event_id\":\"ab\","
            "\"sent_at\":\"1970-01-01T00:00:00.000000Z\"}\n"
            "{\"content_type\":\"application/json\",\"length\":32,\"type\":\"event\"}\n"
            "{\"event_id\":\"ab\",\"message\":\"é\"}\n");
}

TEST(ReportEvent, EventIdsAreRandomVersionFourHex) {
  const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_event_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(ReportEvent, TimesAreUtcWithMicroseconds) {
  EXPECT_EQ(rfc3339_utc(at_micros(951'782'400'000'001)), "2000-02-29T00:00:00.000001Z");
  EXPECT_EQ(rfc3339_utc(at_micros(-1)), "1969-12-31T23:59:59.999999Z");
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
