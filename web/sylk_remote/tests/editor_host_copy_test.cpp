// Where the editor host is written before it is started: a private folder of the user's, one
// copy named by its content, a tampered or stale copy replaced, a folder others can reach
// refused; what other builds and writers left there goes only once none can still use it.
#include "sylk_remote/editor_host_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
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
    std::sort(out.begin(), out.end());
    return out;
  }
  // Sets the file's modification time `age` into the past.
  static void age(const fs::path& path, std::chrono::seconds age) {
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - age.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  static struct stat status(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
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

  // Another build's bytes get another name; the first build's copy, in use, stays.
  auto newer = install_editor_host(second, folder);
  ASSERT_TRUE(newer.ok());
  EXPECT_NE(*newer, *path);
  EXPECT_EQ(names(folder), (std::vector<std::string>{path->filename(), newer->filename()}));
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

TEST_F(EditorHostInstall, WhatOtherBuildsAndWritersLeftGoesOnlyOnceNoneCanStillUseIt) {
  const fs::path folder = root / "Quorvane" / "editor-host";
  const fs::path ours = install_editor_host(first, folder).value();
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  using std::chrono::days, std::chrono::minutes;
  const auto old_copy = kUnusedCopyKept + days(1), young_copy = kUnusedCopyKept - days(1);
  const auto old_temporary = kTemporaryKept + minutes(1);
  const auto young_temporary = kTemporaryKept - minutes(1);
  const struct {
    std::string name;
    std::chrono::seconds age;
    bool goes;
  } cases[] = {
      {"editor-host-another-build", old_copy, true},
      {"editor-host-started-lately", young_copy, false},
      {".tmp-" + std::to_string(ended) + "-0-editor-host-x", old_temporary, true},
      // An earlier build named its temporaries without a number.
      {".tmp-" + std::to_string(ended) + "-editor-host-x", old_temporary, true},
      // Written lately: a writer on another machine sharing the folder, or one just ended.
      {".tmp-" + std::to_string(ended) + "-1-editor-host-x", young_temporary, false},
      {".tmp-" + std::to_string(::getpid()) + "-2-editor-host-x", old_temporary, false},
  };
  for (const auto& c : cases) {
    { std::ofstream(folder / c.name) << "left behind"; }
    age(folder / c.name, c.age);
  }
  age(ours, old_copy);  // this build's own copy is never another's
  ASSERT_TRUE(install_editor_host(first, folder).ok());
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(folder / c.name), c.goes) << c.name;
  EXPECT_TRUE(fs::exists(ours));
}

TEST_F(EditorHostInstall, AStartedCopyIsNeitherWrittenAgainNorRemovedByAnotherBuildWhileItRuns) {
  const fs::path folder = root / "Quorvane" / "editor-host";
  const fs::path path = install_editor_host(first, folder).value();
  const ino_t written = status(path).st_ino;
  age(path, std::chrono::days(30));
  const std::time_t before = std::time(nullptr);

  auto started = open_editor_host(first, folder);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started->path, path);
  EXPECT_EQ(status(path).st_ino, written);
  EXPECT_GE(status(path).st_mtime, before);  // its last start

  // Running a week and more: another build finds it old, but the lock the editor host holds
  // through the started descriptor keeps it.
  age(path, kUnusedCopyKept + std::chrono::days(1));
  ASSERT_TRUE(install_editor_host(second, folder).ok());
  EXPECT_TRUE(fs::exists(path));
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);

  // Once it ended, the other build removes it.
  ::close(started->fd);
  ASSERT_TRUE(install_editor_host(second, folder).ok());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace sylk_remote
