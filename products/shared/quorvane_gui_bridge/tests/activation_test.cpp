#include "quorvane_gui_bridge/activation.h"

#include <gtest/gtest.h>

#include "quorvane_product_data/product_data.h"
#include "scratch.h"

namespace quorvane_gui_bridge {
namespace {

TEST(BridgeEnabled, OnlyTheJsonValueTrueTurnsTheBridgeOn) {
  testing::Scratch scratch;
  testing::Env env;
  env.set("HOME", scratch.path().string());
  env.set("XDG_CONFIG_HOME", std::nullopt);  // the settings live below HOME, not the user's own
  const auto settings = quorvane_product_data::settings_file("Brimlet Pro");
  ASSERT_TRUE(settings);

  EXPECT_FALSE(bridge_enabled("Brimlet Pro"));  // no settings file
  const std::pair<const char*, bool> cases[] = {
      {R"({"schema_version":5,"enable_gui_bridge":true})", true},
      {R"({"enable_gui_bridge":false})", false},
      {R"({"enable_gui_bridge":"true"})", false},
      {R"({"enable_gui_bridge":1})", false},
      {R"({"enable_gui_bridge":null})", false},
      {R"({"schema_version":5})", false},
      {R"([{"enable_gui_bridge":true}])", false},
      {R"({"enable_gui_bridge":true)", false},
  };
  for (const auto& [text, enabled] : cases) {
    testing::write_file(*settings, text);
    EXPECT_EQ(bridge_enabled("Brimlet Pro"), enabled) << text;
  }
  // The flag is read afresh every time, and a settings path that cannot be read is off.
  std::filesystem::remove(*settings);
  std::filesystem::create_directories(*settings);
  EXPECT_FALSE(bridge_enabled("Brimlet Pro"));
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(bridge_enabled("Brimlet Pro"));
}

}  // namespace
}  // namespace quorvane_gui_bridge
