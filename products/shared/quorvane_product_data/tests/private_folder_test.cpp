#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quorvane_product_data/private_folder.h"

namespace fs = std::filesystem;
using quorvane_product_data::check_folder_is_ours;

namespace {

class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp makes a 0700 folder of ours inside the system's sticky temporary folder.
    std::string templ = (fs::temp_directory_path() / "private_folder_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PrivateFolder, OurOwnFoldersPass) {
  fs::create_directories(dir_ / "Quorvane" / "Brimlet Pro");
  auto r = check_folder_is_ours(dir_ / "Quorvane" / "Brimlet Pro");
  EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(PrivateFolder, AFolderOthersCanWriteIntoIsRefused) {
  const fs::path shared = dir_ / "Quorvane";
  fs::create_directories(shared / "Brimlet Pro");
  fs::permissions(shared, fs::perms::all);
  auto r = check_folder_is_ours(shared / "Brimlet Pro");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), fs::canonical(shared).string() + " is writable by other users");
  // Reaching the folder through a link does not hide it.
  fs::create_symlink(shared, dir_ / "link");
  EXPECT_FALSE(check_folder_is_ours(dir_ / "link").ok());
}

TEST_F(PrivateFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const fs::path foreign = dir_ / "Quorvane";
  fs::create_directories(foreign / "Brimlet Pro");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto r = check_folder_is_ours(foreign / "Brimlet Pro");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), fs::canonical(foreign).string() + " belongs to another user");
}

TEST_F(PrivateFolder, AMissingFolderIsRefused) {
  EXPECT_FALSE(check_folder_is_ours(dir_ / "absent").ok());
}

}  // namespace
