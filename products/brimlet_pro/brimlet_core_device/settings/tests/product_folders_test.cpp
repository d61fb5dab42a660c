#include "settings/product_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "env_fixture.h"

namespace settings = brimlet_core_device::settings;

namespace {

using ProductFolders = UserFoldersTest;

TEST_F(ProductFolders, PresetsGoUnderTheDataHomeAndSettingsUnderTheConfigHome) {
  EXPECT_EQ(*settings::resolve_brimlet_product_data_dir(), data_dir());
  EXPECT_EQ(*settings::brimlet_global_settings_path(), config_dir() / "settings.json");
  env_.set("XDG_DATA_HOME", (tmp() / "data").c_str());
  env_.set("XDG_CONFIG_HOME", (tmp() / "config").c_str());
  EXPECT_EQ(*settings::resolve_brimlet_product_data_dir(), tmp() / "data/Quorvane/Brimlet Pro");
  EXPECT_EQ(*settings::brimlet_global_settings_path(),
            tmp() / "config/Quorvane/Brimlet Pro/settings.json");
}

TEST_F(ProductFolders, WithoutHomeBothFailAsInternal) {
  ::unsetenv("HOME");
  auto check = [](const base::Result<std::filesystem::path, pelvar_error::PelvarError>& result) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), pelvar_error::StatusCode::Internal);
    EXPECT_EQ(result.error().message(), "The user settings directory cannot be resolved");
  };
  check(settings::resolve_brimlet_product_data_dir());
  check(settings::brimlet_global_settings_path());
}

TEST_F(ProductFolders, TemporaryStorageIsInTheUsersPrivateTemporaryFolder) {
  EXPECT_EQ(*settings::brimlet_temporary_storage_dir(), tmp() / "Quorvane/Brimlet Pro");
  env_.set("TMPDIR", nullptr);
  env_.set("XDG_RUNTIME_DIR", tmp().c_str());
  EXPECT_EQ(*settings::brimlet_temporary_storage_dir(), tmp() / "Quorvane/Brimlet Pro");
  // Never the shared /tmp itself: without any private folder there is no temporary storage.
  env_.set("XDG_RUNTIME_DIR", nullptr);
  env_.set("HOME", nullptr);
  auto none = settings::brimlet_temporary_storage_dir();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), "[INTERNAL] No private temporary folder: $HOME is not set");
}

}  // namespace
