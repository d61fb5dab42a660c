#include "quorvane_support_file/src/created_at.h"

#include <gtest/gtest.h>

namespace quorvane_support_file {
namespace {

TEST(CreatedAt, OffsetAlwaysNumericAndFractionOnlyAsLongAsNeeded) {
  const struct {
    uint32_t nanosecond;
    int32_t offset;
    const char* text;
  } cases[] = {
      {0, 0, "2024-05-01T09:05:03+00:00"},
      {120000000, 9 * 3600, "2024-05-01T09:05:03.120+09:00"},
      {123456000, -(3 * 3600 + 30 * 60), "2024-05-01T09:05:03.123456-03:30"},
      {1, 5 * 3600 + 45 * 60, "2024-05-01T09:05:03.000000001+05:45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339({2024, 5, 1, 9, 5, 3, c.nanosecond, c.offset}), c.text);
  }
}

}  // namespace
}  // namespace quorvane_support_file
