// The manifest's creation time: local date and time in RFC 3339 with a numeric offset.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane_support_file {

struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanosecond = 0;
  int32_t utc_offset_seconds = 0;
};

// "2024-05-01T10:10:10.120+09:00": the offset always as sign, hours and minutes (never "Z");
// fractional seconds only when not zero, in 3, 6 or 9 digits, the fewest that are exact.
std::string format_rfc3339(const LocalTime& time);

// Now, in the local time zone; UTC (offset 0) when the local offset cannot be had.
LocalTime local_time_now();

}  // namespace quorvane_support_file
