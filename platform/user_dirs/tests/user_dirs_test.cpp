#include "user_dirs/user_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root_);
    fs::create_directories(root_);
    env_.set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    env_.set("XDG_RUNTIME_DIR", nullptr);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A folder as /tmp is: everyone may write into it, sticky.
  fs::path shared_folder() const {
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
  }
  fs::path ours_in(const fs::path& shared) const {
    return shared / ("quorvane-" + std::to_string(::geteuid()));
  }
  fs::path cache_fallback() const { return root_ / "cache" / "quorvane-tmp"; }

  const fs::path root_ =
      fs::path(::testing::TempDir()) / ("user_dirs_" + std::to_string(::getpid()));
  Env env_;
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(TemporaryFolder, APrivateTmpdirOrRuntimeFolderIsUsedAsItIs) {
  const fs::path mine = root_ / "mine";
  fs::create_directories(mine);
  ::chmod(mine.c_str(), 0700);
  env_.set("TMPDIR", mine.c_str());
  env_.set("XDG_RUNTIME_DIR", shared_folder().c_str());
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), mine);
  env_.set("TMPDIR", "");
  env_.set("XDG_RUNTIME_DIR", mine.c_str());
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), mine);
}

TEST_F(TemporaryFolder, ASharedTmpdirGetsAPrivateFolderOfOursInside) {
  const fs::path shared = shared_folder();
  env_.set("TMPDIR", shared.c_str());
  auto dir = user_dirs::per_user_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, ours_in(shared));
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), ours_in(shared));  // found again as it is

  // A group-writable folder of the user's is no private one either.
  const fs::path group = root_ / "group";
  fs::create_directories(group);
  ::chmod(group.c_str(), 0770);
  env_.set("TMPDIR", group.c_str());
  EXPECT_EQ(user_dirs::per_user_temp_dir().value(), ours_in(group));
}

TEST_F(TemporaryFolder, WhatOthersPutWhereOurFolderGoesIsNeverUsed) {
  const fs::path shared = shared_folder();
  env_.set("TMPDIR", shared.c_str());
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"a link to a folder of ours",
       [&](const fs::path& at) { fs::create_directory_symlink(elsewhere, at); }},
      {"another user's folder",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0700);
         ASSERT_EQ(::chown(at.c_str(), ::geteuid() + 4242, ::getegid()), 0);
       }},
      {"our folder opened to others",
       [](const fs::path& at) {
         fs::create_directory(at);
         ::chmod(at.c_str(), 0777);
       }},
      {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ours_in(shared));
    c.plant(ours_in(shared));
    auto dir = user_dirs::per_user_temp_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, cache_fallback());
    EXPECT_EQ(mode_of(*dir), 0700u);
  }
}

TEST_F(TemporaryFolder, TheCacheFolderIsTheLastResortAndALinkThereIsRefused) {
  env_.set("TMPDIR", nullptr);
  auto dir = user_dirs::per_user_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, cache_fallback());
  EXPECT_EQ(mode_of(*dir), 0700u);

  fs::remove(*dir);
  fs::create_directory_symlink(root_, *dir);
  EXPECT_FALSE(user_dirs::per_user_temp_dir().ok());

  env_.set("XDG_CACHE_HOME", nullptr);
  env_.set("HOME", nullptr);
  EXPECT_EQ(user_dirs::per_user_temp_dir().error(), "$HOME is not set");
}

}  // namespace
