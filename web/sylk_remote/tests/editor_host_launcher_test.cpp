// The editor host as the launcher starts it, played by a small script: what it and its web
// engine write to their error output reaches the plug-in's log, line by line, also the last
// words of one that dies by a signal of its own, and how it died.
#include "sylk_remote/editor_host_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "sylk_remote/editor_host_copy.h"
#include "sylk_remote/endpoint.h"
#include "test_support/scratch_home.h"
#include "zorv_log/log_capture.h"

namespace sylk_remote {
namespace {

TEST(EditorHostLauncher, ErrorOutputAndASignalOfItsOwnReachTheLog) {
  test_support::ScratchHome home;
  test_support::ScopedEnv env;
  env.set("DISPLAY", ":0");  // only looked at: the script opens no display
  zorv_log::LogCapture log;
  // Two lines from the editor host, one from a process it started (the web engine's share
  // the output), the last one without its line end, then a trap as GLib's and WebKit's fatal
  // errors raise it.
  const std::string script =
      "#!/bin/sh\n"
      "echo 'GLib-GIO-CRITICAL **: first' >&2\n"
      "sh -c \"echo 'from the web process' >&2\"\n"
      "echo 'on its standard output, which is not kept'\n"
      "printf 'GLib-ERROR **: last words' >&2\n"
      "kill -TRAP $$\n";
  const std::vector<uint8_t> image(script.begin(), script.end());
  auto pair = socket_pair();
  ASSERT_TRUE(pair);
  auto failed = std::make_shared<std::string>();
  auto process = editor_host_launcher(image)(pair->second, [failed](std::string why) { *failed = why; });
  ::close(pair->first);

  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& record : log.take()) {
      if (record.target != "sylk_remote::launcher" || record.level == zorv_log::Level::Debug) {
        continue;
      }
      // The output at info, the death at warning level.
      const bool death = record.message.find(" was killed by signal ") != std::string::npos;
      EXPECT_EQ(record.level, death ? zorv_log::Level::Warn : zorv_log::Level::Info)
          << record.message;
      lines.push_back(record.message);
    }
    if (lines.size() >= 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(*failed, "");
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  const std::string pid = lines[0].substr(12, lines[0].find(':') - 12);
  // The death and the end of the output are seen together; either may be logged first.
  std::sort(lines.begin() + 2, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "editor host " + pid + ": GLib-GIO-CRITICAL **: first",
                       "editor host " + pid + ": from the web process",
                       "editor host " + pid + " was killed by signal 5 (Trace/breakpoint trap)",
                       "editor host " + pid + ": GLib-ERROR **: last words"}));
}

// A copy that something holds open for writing cannot run. A program that another thread
// started while the copy was being written holds it so until that program has itself started,
// which on a loaded machine takes a while: the editor host starts once the copy is let go.
TEST(EditorHostLauncher, ACopyHeldOpenForWritingStartsOnceItIsLetGo) {
  test_support::ScratchHome home;
  test_support::ScopedEnv env;
  env.set("DISPLAY", ":0");
  zorv_log::LogCapture log;
  const std::string script = "#!/bin/sh\necho started >&2\n";
  const std::vector<uint8_t> image(script.begin(), script.end());
  auto folder = editor_host_folder();
  ASSERT_TRUE(folder.ok());
  auto copy = install_editor_host(image, *folder);
  ASSERT_TRUE(copy.ok()) << copy.error();
  const int writer = ::open(copy->c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::thread let_go([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(writer);
  });

  auto pair = socket_pair();
  ASSERT_TRUE(pair);
  auto process = editor_host_launcher(image)(pair->second, [](std::string) {});
  ::close(pair->first);
  // Its start, or why it did not start.
  std::string heard;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
    for (auto& record : log.take()) {
      if (record.target == "sylk_remote::launcher" &&
          (record.message.ends_with(": started") ||
           record.message.starts_with("the editor host did not start"))) {
        heard = record.message;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  let_go.join();
  EXPECT_TRUE(heard.ends_with(": started")) << heard;
}

}  // namespace
}  // namespace sylk_remote
