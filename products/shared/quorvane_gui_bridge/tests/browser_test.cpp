// A bridge started on the run loop: announced in its connection file, ticking on its own
// timer while the test turns the host's loop, and stopped when it is dropped.
#include "quorvane_gui_bridge/browser.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "bridge_clients.h"
#include "json/parse.h"
#include "run_loop/tests/host_loop.h"
#include "scratch.h"
#include "zorv_log/log_capture.h"

namespace quorvane_gui_bridge::browser {
namespace {

constexpr std::string_view kPluginId = "com.quorvane.brimlet-pro";

TEST(BrowserBridge, StartsAnnouncedAndTickingAndDroppingItEndsEverything) {
  testing::Scratch scratch;
  testing::Env env;
  env.set("TMPDIR", scratch.path().string());
  zorv_log::LogCapture logs;
  auto run_loop = run_loop::RunLoop::init();
  ASSERT_TRUE(run_loop.ok());
  auto commands = GuiCommands::create();
  std::vector<NotificationSender> subscribers;
  commands->register_subscription("subscribe", [&](json::Value, NotificationSender sender) {
    subscribers.push_back(sender);
    return base::Result<bool, json::Value>(true);
  });

  std::optional<BrowserBridge> bridge;
  {
    auto started = start(run_loop->local(), kPluginId, BrowserCommandSource(commands));
    ASSERT_TRUE(started.ok()) << started.error().message();
    bridge.emplace(std::move(*started));
  }
  ASSERT_TRUE(bridge->connection_file());
  const std::filesystem::path file = bridge->connection_file()->path();
  EXPECT_EQ(file.parent_path(), scratch.path() / "quorvane_gui_bridge");
  auto info = ConnectionInfo::read(*json::parse(testing::read_file(file)));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->pid, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(info->plugin_id, kPluginId);
  EXPECT_EQ(file.filename(), fmt::format("{}-{}.json", ::getpid(), info->port));
  const std::string address = fmt::format("ws://127.0.0.1:{}/", info->port);
  ASSERT_TRUE(info->url.starts_with(address + "?token="));
  EXPECT_TRUE(logs.contains(fmt::format("GUI browser bridge [{}]: {}", kPluginId, address)));
  EXPECT_TRUE(logs.contains(
      fmt::format("GUI browser bridge [{}]: connection file {}", kPluginId, file.string())));

  // Nothing here ticks by hand: the host's loop runs the bridge's timer.
  testing::Browser browser([] { run_loop::testing::turn_host_once(); });
  ASSERT_EQ(browser.connect(info->url), R"({"connected":true})");
  browser.send({R"({"id":1,"command":"subscribe","args":{"channel":"__CHANNEL__:1"}})"});
  EXPECT_EQ(browser.receive(), std::vector<std::string>{R"({"id":1,"result":true})"});
  ASSERT_EQ(subscribers.size(), 1u);

  bridge.reset();
  EXPECT_EQ(browser.wait_closed(), "closed 1006 ");  // no close frame: the socket just went
  EXPECT_FALSE(subscribers[0].is_connected());
  EXPECT_FALSE(std::filesystem::exists(file));

  const std::string token = info->url.substr(info->url.find("token=") + 6);
  for (const zorv_log::CapturedRecord& record : logs.take()) {
    EXPECT_EQ(record.message.find(token), std::string::npos) << record.message;
  }
}

TEST(BrowserBridge, RunsWithoutAConnectionFileWhenItCannotBeWritten) {
  testing::Scratch scratch;
  testing::Env env;
  env.set("TMPDIR", scratch.path().string());
  testing::write_file(scratch.path() / "quorvane_gui_bridge", "in the way");
  zorv_log::LogCapture logs;
  auto run_loop = run_loop::RunLoop::init();
  ASSERT_TRUE(run_loop.ok());
  auto started = start(run_loop->local(), kPluginId, BrowserCommandSource(GuiCommands::create()));
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(started->connection_file());
  EXPECT_TRUE(
      logs.contains(fmt::format("Failed to write GUI browser connection file: {} is not a folder",
                                (scratch.path() / "quorvane_gui_bridge").string())));
}

TEST(BrowserBridge, StartFailsWhenNoSocketCanBeHad) {
  auto run_loop = run_loop::RunLoop::init();
  ASSERT_TRUE(run_loop.ok());
  // Every descriptor below a lowered limit in use: the listener cannot be made.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> held;
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) held.push_back(fd);
  auto started = start(run_loop->local(), kPluginId, BrowserCommandSource(GuiCommands::create()));
  for (int fd : held) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), std::errc::too_many_files_open);
}

}  // namespace
}  // namespace quorvane_gui_bridge::browser
