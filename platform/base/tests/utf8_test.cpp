#include "base/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(Utf8, AcceptsEveryEncodingLengthUpToTheLastScalarValue) {
  EXPECT_TRUE(base::is_valid_utf8(""));
  EXPECT_TRUE(base::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x8E\xB5"));
  EXPECT_TRUE(base::is_valid_utf8("nul \0 inside"sv));
  EXPECT_TRUE(base::is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  EXPECT_TRUE(base::is_valid_utf8("\xEF\xBF\xBD"));      // the replacement character itself
}

TEST(Utf8, RefusesBrokenOverlongSurrogateAndOutOfRangeSequences) {
  constexpr std::string_view kBroken[] = {
      "\x80",              // continuation byte without a lead
      "\xC3",              // cut after the lead
      "\xE2\x82",          // cut inside a three-byte form
      "\xC3\x28",          // lead followed by a non-continuation
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong in three bytes
      "\xF0\x80\x80\xAF",  // overlong in four bytes
      "\xED\xA0\x80",      // U+D800, a surrogate
      "\xF4\x90\x80\x80",  // U+110000
      "\xFF",              // never a UTF-8 byte
  };
  for (std::string_view bytes : kBroken) {
    EXPECT_FALSE(base::is_valid_utf8(bytes)) << testing::PrintToString(bytes);
    // Also when valid text surrounds it.
    std::string text = "ok " + std::string(bytes) + " ok";
    EXPECT_FALSE(base::is_valid_utf8(text)) << testing::PrintToString(bytes);
  }
}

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

TEST(Utf8, FirstCharsCutsAfterWholeCharacters) {
  struct Case {
    std::string_view text;
    size_t limit;
    std::string_view kept;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5x", 3, "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"},
      {"\xE6\x97\xA5\xE6\x97\xA5", 1, "\xE6\x97\xA5"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::first_chars(c.text, c.limit), c.kept) << c.text;
}

}  // namespace
