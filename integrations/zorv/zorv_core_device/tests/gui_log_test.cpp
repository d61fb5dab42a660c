#include "zorv_core_device/gui_log.h"

#include <gtest/gtest.h>

#include <string>

#include "zorv_log/log_capture.h"

namespace zorv_core_device {
namespace {

// The escaping itself is zorv_log's; here: the page's line and target keep their own caps.
TEST(GuiLog, LongTextsAndTargetsAreCutToTheirOwnLimits) {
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

TEST(GuiLog, TheBridgeTokenNeverReachesTheLogAndControlsAreEscaped) {
  zorv_log::LogCapture capture;
  WriteGuiLogRequest request{
      .message = "socket to ws://127.0.0.1:5/?token=abc-123 failed\r\x1b[2K",
      .level = GuiLogLevel::Error,
      .target = "page?bridge=x\n",
      .data =
          json::Value(json::Object{{"url", "index.html?bridge=ws%3A%2F%2Fh%2F%3Ftoken%3Dabc"}})};
  write_gui_log(request, "default");
  const std::vector<zorv_log::CapturedRecord> records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message,
            "socket to ws://127.0.0.1:5/ failed\\r\\u{1b}[2K data={\"url\":\"index.html\"}");
  EXPECT_EQ(records[0].target, "page\\n");
}

}  // namespace
}  // namespace zorv_core_device
