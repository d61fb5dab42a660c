#include "base/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
