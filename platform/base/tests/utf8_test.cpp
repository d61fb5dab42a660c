#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, NamesTheFirstBadSequenceAndReplacesEachWithOneMark) {
  const struct {
    std::string_view bytes;
    std::optional<std::string> error;
    std::string_view lossy;
  } cases[] = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", std::nullopt,
       "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"ab\xFF"
       "c",
       "invalid utf-8 sequence of 1 bytes from index 2",
       "ab\xEF\xBF\xBD"
       "c"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0",  // a surrogate
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82"
       "x",
       "invalid utf-8 sequence of 2 bytes from index 0",
       "\xEF\xBF\xBD"
       "x"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::utf8_error(c.bytes), c.error);
    EXPECT_EQ(base::decode_utf8_lossy(c.bytes), c.lossy);
  }
}

}  // namespace
