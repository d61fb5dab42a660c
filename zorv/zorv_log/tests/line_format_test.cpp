#include "zorv_log/line_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zorv_log {
namespace {

constexpr std::string_view kTime = "2024-05-01T12:00:00Z";

TEST(LineFormatTest, PadsLevelToFiveAndIndentsContinuationLines) {
  struct Case {
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view line;
  } cases[] = {
      {Level::Error, "zorv_core::hub", "failed", "[2024-05-01T12:00:00Z ERROR zorv_core::hub] failed\n"},
      {Level::Warn, "t", "w", "[2024-05-01T12:00:00Z WARN  t] w\n"},
      {Level::Info, "t", "i", "[2024-05-01T12:00:00Z INFO  t] i\n"},
      {Level::Debug, "t", "d", "[2024-05-01T12:00:00Z DEBUG t] d\n"},
      {Level::Trace, "t", "", "[2024-05-01T12:00:00Z TRACE t] \n"},
      {Level::Info, "", "no target", "[2024-05-01T12:00:00Z INFO ] no target\n"},
      {Level::Warn, "t", "a\nb\nc", "[2024-05-01T12:00:00Z WARN  t] a\n    b\n    c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_line(kTime, c.level, c.target, c.message), c.line);
}

TEST(LineFormatTest, ColourWrapsOnlyTheLevelAndKeepsPadding) {
  EXPECT_EQ(format_log_line(kTime, Level::Info, "t", "m", true),
            "[2024-05-01T12:00:00Z \x1b[32mINFO\x1b[0m  t] m\n");
}

TEST(LineFormatTest, Rfc3339IsUtcWithWholeSeconds) {
  const auto when = std::chrono::system_clock::from_time_t(1714564800) + std::chrono::milliseconds(999);
  EXPECT_EQ(rfc3339_utc(when), "2024-05-01T12:00:00Z");
}

TEST(LineFormatTest, TimestampUsesLocalTimeWithMilliseconds) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const auto when = std::chrono::system_clock::from_time_t(1714564800) + std::chrono::milliseconds(42);
  const struct {
    const char* tz;
    std::string_view text;
  } cases[] = {{"UTC0", "20240501_120000_042"}, {"JST-9", "20240501_210000_042"},
               {"EST5", "20240501_070000_042"}};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(log_timestamp(when), c.text) << c.tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace zorv_log
