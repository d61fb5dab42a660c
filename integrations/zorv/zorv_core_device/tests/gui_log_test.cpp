#include "zorv_core_device/gui_log.h"

#include <gtest/gtest.h>

#include <string>

#include "zorv_log/log_capture.h"

namespace zorv_core_device {
namespace {

TEST(GuiLog, ControlCharactersAreEscapedSoAPageCannotBreakOrForgeALine) {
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
    EXPECT_EQ(sanitized_gui_log_text(c.text, 1000), c.written) << c.written;
  }
}

TEST(GuiLog, LongTextsAreCutOnACharacterBoundary) {
  EXPECT_EQ(sanitized_gui_log_text("abcdef", 6), "abcdef");
  EXPECT_EQ(sanitized_gui_log_text("abcdefg", 6), "abcdef [cut]");
  // Neither a character nor an escape is split.
  EXPECT_EQ(sanitized_gui_log_text("abcde✓", 6), "abcde [cut]");
  EXPECT_EQ(sanitized_gui_log_text("abc\n", 4), "abc [cut]");

  zorv_log::LogCapture capture;
  WriteGuiLogRequest request{.message = std::string(10000, 'm'),
                             .level = GuiLogLevel::Error,
                             .target = std::string(500, 't') + "\n"};
  write_gui_log(request, "default");
  const std::vector<zorv_log::CapturedRecord> records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, std::string(kMaxGuiLogTextBytes, 'm') + " [cut]");
  EXPECT_EQ(records[0].target, std::string(kMaxGuiLogTargetBytes, 't') + " [cut]");
}

}  // namespace
}  // namespace zorv_core_device
