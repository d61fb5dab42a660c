#include <gtest/gtest.h>

#include "quorvane_product_data/product_data.h"
#include "test_support/scoped_env.h"

namespace {

using quorvane_product_data::product_config_dir;
using quorvane_product_data::product_data_dir;
using quorvane_product_data::settings_file;

TEST(ProductData, SettingsGoUnderConfigHomeAndDataUnderDataHomeAtEveryCall) {
  test_support::ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(settings_file("Brimlet Pro")->string(),
            "/home/ann/.config/Quorvane/Brimlet Pro/settings.json");
  EXPECT_EQ(product_data_dir("Brimlet Pro")->string(),
            "/home/ann/.local/share/Quorvane/Brimlet Pro");
  EXPECT_EQ(quorvane_product_data::product_local_data_dir("Brimlet Pro"),
            product_data_dir("Brimlet Pro"));

  env.set("XDG_CONFIG_HOME", "/cfg/");
  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(product_config_dir("Other")->string(), "/cfg/Quorvane/Other");
  EXPECT_EQ(product_data_dir("Other")->string(), "/data/Quorvane/Other");

  // Without an absolute folder to start from there is no folder at all, never one relative
  // to the host's working folder.
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", "");
  EXPECT_FALSE(product_data_dir("Brimlet Pro").has_value());
  env.set("HOME", nullptr);
  EXPECT_FALSE(product_config_dir("Brimlet Pro").has_value());
  EXPECT_FALSE(settings_file("Brimlet Pro").has_value());
}

}  // namespace
