#include "quorvane_support_file/src/created_at.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

namespace quorvane_support_file {

std::string format_rfc3339(const LocalTime& t) {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  if (t.nanosecond % 1000000 == 0) {
    if (t.nanosecond != 0) out += fmt::format(".{:03}", t.nanosecond / 1000000);
  } else if (t.nanosecond % 1000 == 0) {
    out += fmt::format(".{:06}", t.nanosecond / 1000);
  } else {
    out += fmt::format(".{:09}", t.nanosecond);
  }
  const int32_t minutes = std::abs(t.utc_offset_seconds) / 60;
  out += fmt::format("{}{:02}:{:02}", t.utc_offset_seconds < 0 ? '-' : '+', minutes / 60,
                     minutes % 60);
  return out;
}

LocalTime local_time_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm fields{};
  LocalTime t;
  if (localtime_r(&now.tv_sec, &fields) != nullptr) {
    t.utc_offset_seconds = static_cast<int32_t>(fields.tm_gmtoff);
  } else {
    gmtime_r(&now.tv_sec, &fields);
  }
  t.year = fields.tm_year + 1900;
  t.month = fields.tm_mon + 1;
  t.day = fields.tm_mday;
  t.hour = fields.tm_hour;
  t.minute = fields.tm_min;
  t.second = fields.tm_sec;
  t.nanosecond = static_cast<uint32_t>(now.tv_nsec);
  return t;
}

}  // namespace quorvane_support_file
