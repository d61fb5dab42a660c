#include "quorvane_gui_bridge/session.h"

#include <gtest/gtest.h>

#include "quorvane_product_data/product_data.h"
#include "scratch.h"

namespace quorvane_gui_bridge {
namespace {

TEST(SessionBridge, StartsOnlyWhenTheSettingsEnableItAndGoesWithItsOwner) {
  testing::Scratch scratch;
  testing::Env env;
  env.set("HOME", scratch.path().string());
  env.set("XDG_CONFIG_HOME", std::nullopt);  // the settings live below HOME, not the user's own
  env.set("TMPDIR", (scratch.path() / "tmp").string());
  std::filesystem::create_directories(scratch.path() / "tmp");
  auto run_loop = run_loop::RunLoop::init();
  ASSERT_TRUE(run_loop.ok());
  auto commands = GuiCommands::create();
  const std::filesystem::path folder = scratch.path() / "tmp" / "quorvane_gui_bridge";

  EXPECT_FALSE(start_session_bridge(run_loop->local(), "id", "Brimlet Pro", commands));
  EXPECT_FALSE(std::filesystem::exists(folder));

  testing::write_file(*quorvane_product_data::settings_file("Brimlet Pro"),
                      R"({"enable_gui_bridge":true})");
  std::optional<browser::BrowserBridge> bridge =
      start_session_bridge(run_loop->local(), "id", "Brimlet Pro", commands);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(bridge->connection_file());
  const std::filesystem::path file = bridge->connection_file()->path();
  EXPECT_EQ(file.parent_path(), folder);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(commands.use_count(), 2);  // the bridge's command source holds one

  bridge.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(commands.use_count(), 1);
}

}  // namespace
}  // namespace quorvane_gui_bridge
