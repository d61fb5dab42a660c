#include "user_dirs/user_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support/scoped_env.h"

namespace {
namespace fs = std::filesystem;

using Env = test_support::ScopedEnv;

TEST(UserDirs, XdgVariablesWinOverHomeAndRelativeValuesAreIgnored) {
  Env env;
  env.set("HOME", "/home/ann");
  env.set("XDG_STATE_HOME", nullptr);
  env.set("XDG_CONFIG_HOME", "relative/config");
  env.set("XDG_DATA_HOME", "/data");
  env.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(user_dirs::state_home(), fs::path("/home/ann/.local/state"));
  EXPECT_EQ(user_dirs::config_home(), fs::path("/home/ann/.config"));
  EXPECT_EQ(user_dirs::data_home(), fs::path("/data"));
  EXPECT_EQ(user_dirs::cache_home(), fs::path("/home/ann/.cache"));
  env.set("HOME", nullptr);
  EXPECT_EQ(user_dirs::state_home(), std::nullopt);
  EXPECT_EQ(user_dirs::data_home(), fs::path("/data"));
}

TEST(UserDirs, TemporaryFolderPrefersTmpdirThenRuntimeThenPrivateCacheFolder) {
  Env env;
  const fs::path root = fs::path(::testing::TempDir()) / ("user_dirs_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  env.set("TMPDIR", "/chosen/tmp");
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), fs::path("/chosen/tmp"));
  env.set("TMPDIR", "");
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), fs::path("/run/user/1000"));
  env.set("XDG_RUNTIME_DIR", nullptr);
  env.set("XDG_CACHE_HOME", (root / "cache").c_str());
  auto dir = user_dirs::per_user_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, root / "cache" / "quorvane-tmp");
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted where the folder belongs is refused rather than followed.
  fs::remove(*dir);
  fs::create_directory_symlink(root, *dir);
  EXPECT_FALSE(user_dirs::per_user_temp_dir().ok());

  env.set("XDG_CACHE_HOME", nullptr);
  env.set("HOME", nullptr);
  EXPECT_EQ(user_dirs::per_user_temp_dir().error(), "$HOME is not set");
  fs::remove_all(root);
}

}  // namespace
