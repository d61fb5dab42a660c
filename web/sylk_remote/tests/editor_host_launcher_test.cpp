// Where the editor host is written before it is started: a private folder of the user's, one
// copy named by its content, a tampered or stale copy replaced, a folder others can reach
// refused.
#include "sylk_remote/editor_host_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace sylk_remote {
namespace {

namespace fs = std::filesystem;

class EditorHostInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "editor_host_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    return out;
  }

  fs::path root;
  const std::vector<uint8_t> first{'\x7f', 'E', 'L', 'F', 1, 2, 3};
  const std::vector<uint8_t> second{'\x7f', 'E', 'L', 'F', 9, 9};
};

TEST_F(EditorHostInstall, OneCopyPerContentInAPrivateFolderAndATamperedCopyIsReplaced) {
  const fs::path folder = root / "Quorvane" / "editor-host";
  auto path = install_editor_host(first, folder);
  ASSERT_TRUE(path.ok()) << path.error();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(contents(*path), std::string(first.begin(), first.end()));
  EXPECT_EQ(install_editor_host(first, folder).value(), *path);

  // A copy changed in place is written again.
  { std::ofstream(*path, std::ios::binary | std::ios::trunc) << "not ours!"; }
  EXPECT_EQ(install_editor_host(first, folder).value(), *path);
  EXPECT_EQ(contents(*path), std::string(first.begin(), first.end()));

  // Another build's bytes get another name, and the older copy goes.
  auto newer = install_editor_host(second, folder);
  ASSERT_TRUE(newer.ok());
  EXPECT_NE(*newer, *path);
  EXPECT_EQ(names(folder), std::vector<std::string>{newer->filename()});
}

TEST_F(EditorHostInstall, WhatIsNotARegularFileAtTheCopysNameIsNeverWaitedOn) {
  const fs::path folder = root / "Quorvane" / "editor-host";
  const fs::path path = install_editor_host(first, folder).value();

  // A FIFO (no writer: opening it to read would wait for ever) is replaced by the copy.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(install_editor_host(first, folder).value(), path);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(contents(path), std::string(first.begin(), first.end()));

  // A folder cannot be replaced by a file: the install says so, naming the copy.
  fs::remove(path);
  fs::create_directory(path);
  auto refused = install_editor_host(first, folder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot write " + path.string() + ": Is a directory");
  EXPECT_EQ(names(folder), std::vector<std::string>{path.filename()});  // no temporary left
}

TEST_F(EditorHostInstall, AFolderOthersCanReachOrALinkIsRefused) {
  const fs::path open_folder = root / "open";
  ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open_folder.c_str(), 0755), 0);
  EXPECT_FALSE(install_editor_host(first, open_folder).ok());

  const fs::path target = root / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const fs::path link = root / "link";
  fs::create_directory_symlink(target, link);
  EXPECT_FALSE(install_editor_host(first, link).ok());
  EXPECT_TRUE(names(target).empty());
}

}  // namespace
}  // namespace sylk_remote
