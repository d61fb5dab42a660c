#include "settings/product_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "env_fixture.h"

namespace settings = brimlet_core_device::settings;

namespace {

using ProductFolders = UserFoldersTest;

TEST_F(ProductFolders, ResolveFromHome) {
  EXPECT_EQ(*settings::resolve_brimlet_product_data_dir(), data_dir());
  EXPECT_EQ(*settings::brimlet_global_settings_path(), data_dir() / "settings.json");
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

TEST_F(ProductFolders, TemporaryStorageFollowsTmpdir) {
  ::setenv("TMPDIR", "/private/tmp/x/", 1);
  EXPECT_EQ(settings::brimlet_temporary_storage_dir().string(), "/private/tmp/x/Quorvane/Brimlet Pro");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(settings::brimlet_temporary_storage_dir().string(), "/tmp/Quorvane/Brimlet Pro");
}

}  // namespace
