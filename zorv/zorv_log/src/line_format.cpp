/*
 * Builds the text of a log line and the two time stamps. format_log_line joins time, padded level,
 * target and message into one string ending in a newline. rfc3339_utc writes whole seconds in UTC,
 * while log_timestamp writes local time with milliseconds in a form without characters that file
 * names forbid.
 */
#include "zorv_log/line_format.h"

#include <ctime>

#include <fmt/format.h>

namespace zorv_log {
namespace {

std::string_view colour_code(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    case Level::Off: break;
  }
  return "";
}

// A local-time offset beyond a day and two hours is not a real zone.
constexpr long kMaxOffsetSeconds = 25 * 3600 + 59 * 60 + 59;

}  // namespace

std::string format_log_line(std::string_view time, Level level, std::string_view target,
                            std::string_view message, bool colour) {
  std::string line;
  line.reserve(time.size() + target.size() + message.size() + 16);
  line += '[';
  line += time;
  line += ' ';
  const std::string_view name = level_name(level);
  if (colour) line += colour_code(level);
  line += name;
  if (colour) line += "\x1b[0m";
  // The padding follows the colour reset and counts only the name, so the escape bytes do not
  // disturb the column: a four-letter name gets one space.
  line.append(name.size() < 5 ? 5 - name.size() : 0, ' ');
  if (!target.empty()) {
    line += ' ';
    line += target;
  }
  line += "] ";
  for (char c : message) {
    line += c;
    // Continuation lines are indented, so they cannot be taken for the start of a new record.
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(when));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string log_timestamp(std::chrono::system_clock::time_point when) {
  // Flooring rounds towards the past, which keeps the milliseconds in 0 to 999 even before 1970:
  // -0.5 s becomes second -1 plus 500 ms.
  const auto whole = std::chrono::floor<std::chrono::seconds>(when);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when - whole).count();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr || tm.tm_gmtoff > kMaxOffsetSeconds ||
      tm.tm_gmtoff < -kMaxOffsetSeconds) {
    // Cleared so that nothing of the rejected local result remains before UTC is filled in.
    tm = {};
    gmtime_r(&seconds, &tm);
  }
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::string log_timestamp() { return log_timestamp(std::chrono::system_clock::now()); }

}  // namespace zorv_log
