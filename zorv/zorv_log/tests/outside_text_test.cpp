#include "zorv_log/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv_log {
namespace {

TEST(OutsideText, ControlCharactersAreEscapedSoOutsideTextCannotBreakOrForgeALine) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain ünïcode ✓", "plain ünïcode ✓"},
      {"a\nERROR forged line", "a\\nERROR forged line"},
      {"cr\rtab\tnul" + std::string(1, '\0') + "esc\x1b[31m", "cr\\rtab\\tnul\\u{0}esc\\u{1b}[31m"},
      {"del\x7f c1\xc2\x85 ls\xe2\x80\xa8 ps\xe2\x80\xa9",
       "del\\u{7f} c1\\u{85} ls\\u{2028} ps\\u{2029}"},
      {"stray\xff byte", "stray\xff byte"},
      // A broken sequence does not swallow the line break after it.
      {"broken\xe2\nERROR x", "broken\xe2\\nERROR x"},
      {"cut\xf0\x9f", "cut\xf0\x9f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_outside_text(c.text), c.written) << c.written;
  }
}

TEST(OutsideText, LongTextsAreCutOnACharacterBoundary) {
  EXPECT_EQ(escape_outside_text("abcdef", 6), "abcdef");
  EXPECT_EQ(escape_outside_text("abcdefg", 6), "abcdef [cut]");
  // Neither a character nor an escape is split.
  EXPECT_EQ(escape_outside_text("abcde✓", 6), "abcde [cut]");
  EXPECT_EQ(escape_outside_text("abc\n", 4), "abc [cut]");
}

}  // namespace
}  // namespace zorv_log
