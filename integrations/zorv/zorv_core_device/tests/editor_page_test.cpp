// The device framework's editors in a real web view: clap-test-host opens the editor test
// bundle's editors in an X11 window. The test page subscribes, receives parameter pushes, edits
// a parameter (the host sees the gesture and the value) and logs from the page; the inspector
// opens and closes. Each run waits, bounded, for the host's own lines. Under a virtual X
// server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/log_file_records.h"
#include "test_support/scratch_home.h"
#include "zorv_core_device/tests/gui_device_bundle/gui_bundle_ids.h"

namespace {

namespace fs = std::filesystem;

// clap-test-host's editor mode for one plug-in of the bundle, with pipes to its standard input
// and output; it collects the host's lines.
class EditorHost {
 public:
  explicit EditorHost(const char* plugin_id)
      : child_({CLAP_TEST_HOST_PATH, "editor", GUI_TEST_BUNDLE_PATH, "--plugin", plugin_id}) {}

  // Reads the host's lines until one equals `line`; false when the host ends or the child's
  // safety limit passes first.
  bool wait_for(const std::string& line) {
    while (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
      std::optional<std::string> next = child_.read_line({});
      if (!next) return false;
      lines_.push_back(std::move(*next));
    }
    return true;
  }
  void send(const std::string& command) { child_.write_line(command); }
  // Quits the host; its exit status.
  int finish() {
    send("quit");
    child_.close_stdin();
    return child_.wait_exit({}).value_or(-1);
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  test_support::ChildProcess child_;
  std::vector<std::string> lines_;
};

class EditorPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZORV_LOG_DIR", logs.c_str(), 1);
    ::setenv("ZORV_LOG", "info", 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  std::vector<std::string> logged() const {
    return test_support::messages_of(
        test_support::read_log_records(logs / "Core Device GUI Test Latest.log"));
  }

  const fs::path work =
      fs::path(::testing::TempDir()) / ("core_device_editor_page_" + std::to_string(::getpid()));
  const fs::path logs = work / "logs";
  // The host's own folders: the web view's data, the editor host's copy.
  const test_support::ScratchHome home;
};

TEST_F(EditorPageTest, ThePageSubscribesReceivesPushesEditsAndLogs) {
  const std::string kResized = "resized 700x500 (requested by the plug-in)";
  EditorHost host(zorv_core_device::testing::kEditorPageId);
  // The page's last step asks for a new size, which the host reports.
  ASSERT_TRUE(host.wait_for(kResized));
  ASSERT_EQ(host.finish(), 0);
  EXPECT_EQ(test_support::first_missing_in_order(
                host.lines(), {"gui.show", "param gesture begin 0", "param value 0 0.75",
                               "param gesture end 0", kResized}),
            "");

  // The plug-in is gone, so its log is complete.
  const std::vector<std::string> lines = logged();
  EXPECT_EQ(test_support::first_missing_in_order(
                lines, {"page: subscribed",
                        "page: edit answered data={\"ok\":true,\"result\":{\"ok\":true,"
                        "\"text\":\"q0.750000\",\"value\":0.75}}",
                        // Snapshots are sent whether or not a value changed.
                        "page: parameter snapshot data=[{\"param_id\":0,\"value\":0.75},"
                        "{\"param_id\":1,\"value\":0},{\"param_id\":3,\"value\":0.5}]"}),
            "");
  const auto context = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("page: runs in data=");
  });
  ASSERT_NE(context, lines.end());
  EXPECT_NE(context->find(R"("os":"linux")"), std::string::npos) << *context;
  EXPECT_NE(context->find(R"("pluginFormat":"unknown")"), std::string::npos) << *context;
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.starts_with("page: failed") || line.starts_with("page: backend error"))
        << line;
  }
}

TEST_F(EditorPageTest, TheInspectorOpensAndCloses) {
  EditorHost host(zorv_core_device::testing::kInspectorId);
  ASSERT_TRUE(host.wait_for("gui.show"));
  host.send("destroy");
  ASSERT_TRUE(host.wait_for("gui.destroy"));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
