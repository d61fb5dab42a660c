// Changes of one per-user file from two processes at once: each read-change-write holds the
// file's edit lock, so that none is written over; a lock held elsewhere for too long fails the
// change with the lock that was held named, and only the changes of that lock's file wait.
#include "quorvane_product_data/edit_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_product_data/atomic_file.h"

namespace fs = std::filesystem;
using quorvane_product_data::EditLock;

namespace {

class EditLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "edit_lock_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// One read-change-write: the counter in `file` goes up by one, read again whenever the lock
// says another process may have changed it meanwhile.
bool increment(const fs::path& file) {
  auto lock = EditLock::take(file);
  if (!lock.ok()) return false;
  for (;;) {
    auto text = quorvane_product_data::read_whole_file(file);
    const int count = text.ok() ? std::stoi(*text) : 0;
    auto written =
        quorvane_product_data::replace_locked_file(file, std::to_string(count + 1), *lock);
    if (!written.ok()) return false;
    if (*written == EditLock::Commit::Write) return true;
  }
}

// How the two processes reach the file, and what a third one does meanwhile.
struct Sharing {
  const char* name;
  bool through_links;      // each process reaches the file through a link of its own
  bool lock_file_cleaner;  // a third process deletes the lock file over and over
};

void PrintTo(const Sharing& sharing, std::ostream* out) { *out << sharing.name; }

class TwoProcesses : public EditLockTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(TwoProcesses, ChangingOneFileAtOnceLoseNoChange) {
  constexpr int kChanges = 300;
  const fs::path file = dir_ / "settings.json";
  fs::path paths[2] = {file, file};
  if (GetParam().through_links) {
    ASSERT_TRUE(quorvane_product_data::replace_file(file, "0").ok());
    for (int i = 0; i < 2; ++i) {
      fs::create_directory(dir_ / ("home" + std::to_string(i)));
      paths[i] = dir_ / ("home" + std::to_string(i)) / "settings.json";
      fs::create_symlink(file, paths[i]);
    }
  }
  pid_t cleaner = -1;
  if (GetParam().lock_file_cleaner) {
    cleaner = ::fork();
    ASSERT_GE(cleaner, 0);
    if (cleaner == 0) {
      for (;;) {
        ::unlink((dir_ / ".settings.json.lock").c_str());
        ::usleep(100);
      }
    }
  }
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    ::close(start[1]);
    if (::read(start[0], &go, 1) != 1) ::_exit(2);
    for (int i = 0; i < kChanges; ++i) {
      if (!increment(paths[1])) ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(start[0]);
  // Both begin together: the child is released as this process starts its own changes.
  ASSERT_EQ(::write(start[1], "g", 1), 1);
  ::close(start[1]);
  int failed = 0;
  for (int i = 0; i < kChanges; ++i) failed += increment(paths[0]) ? 0 : 1;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (cleaner > 0) {
    ::kill(cleaner, SIGKILL);
    ::waitpid(cleaner, nullptr, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(*quorvane_product_data::read_whole_file(file), std::to_string(2 * kChanges));
  EXPECT_TRUE(fs::is_regular_file(file));

  if (GetParam().lock_file_cleaner) return;
  // The lock lives beside the file reached, not beside the links.
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / ".settings.json.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(EditLock, TwoProcesses,
                         ::testing::Values(Sharing{"SameName", false, false},
                                           Sharing{"ThroughLinks", true, false},
                                           Sharing{"WhileTheLockFileIsDeleted", false, true}),
                         [](const ::testing::TestParamInfo<Sharing>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EditLockTest, ALockHeldElsewhereFailsTheChangeAfterItsPatienceNamingTheLockFile) {
  const fs::path file = dir_ / "user_presets.json";
  const fs::path lock_file = dir_ / ".user_presets.json.lock";
  EXPECT_EQ(EditLock::lock_path(file), lock_file);
  {
    auto first = EditLock::take(file);
    ASSERT_TRUE(first.ok()) << first.error();
    // A second open of the lock file is what another process's change would be.
    auto second = EditLock::take(file, {}, std::chrono::milliseconds(20));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(),
              lock_file.string() + ": another process kept the file locked for more than 20 ms");
  }
  EXPECT_TRUE(
      EditLock::take(file, {}, std::chrono::milliseconds(0)).ok());  // released with the first

  // Something planted at the lock file's name is never followed or waited on.
  fs::remove(lock_file);
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_symlink(elsewhere, lock_file);
  auto linked = EditLock::take(file);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), lock_file.string() + ": Too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(elsewhere));
  fs::remove(lock_file);
  ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
  auto fifo = EditLock::take(file);
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error(), lock_file.string() + ": not a regular file");
}

// A regular file is locked through a descriptor open for writing, as an exclusive lock on an
// NFS home needs; what is not a regular file (a FIFO, whose reader an open for writing would
// wake) is never opened for writing.
TEST_F(EditLockTest, OnlyARegularFileIsOpenedForWritingToBeLocked) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool opened_for_writing;
  };
  for (const Case c : {
           Case{"a regular file",
                [](const fs::path& p) {
                  ASSERT_TRUE(quorvane_product_data::replace_file(p, "0").ok());
                },
                true},
           Case{"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                false},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "settings.json";
    c.make(file);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_CLOSE_WRITE), 0);
    EXPECT_TRUE(EditLock::take(file).ok());  // taken and let go
    char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events) > 0, c.opened_for_writing);
    ::close(watch);
    fs::remove(file);
  }
}

// Both files in one folder (a dotfiles folder both are linked into, or one XDG folder for both):
// what another process holds keeps only that file's changes waiting, and the change that runs
// out of patience names what was held. The folder itself is what builds before this one locked
// as well; a change of today's build with its lock file deleted from under it holds the data
// file itself.
struct HeldElsewhere {
  const char* name;
  std::vector<const char*> held;  // names in the folder ("" is the folder)
  // The lock each change waits for in vain, or "" for a change that goes through at once.
  const char* settings_waits_for;
  const char* presets_waits_for;
};

void PrintTo(const HeldElsewhere& held, std::ostream* out) { *out << held.name; }

class OneFolder : public EditLockTest, public ::testing::WithParamInterface<HeldElsewhere> {};

TEST_P(OneFolder, AChangeWaitsOnlyForWhatIsHeldOfItsOwnFileAndNamesIt) {
  for (const char* name : {"settings.json", "user_presets.json"}) {
    ASSERT_TRUE(quorvane_product_data::replace_file(dir_ / name, "0").ok());
  }
  std::vector<int> held;
  for (const std::string name : GetParam().held) {
    const fs::path path = name.empty() ? dir_ : dir_ / name;
    const int fd =
        ::open(path.c_str(), (name.empty() ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    // Another open of the file: what another process's lock would be.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    held.push_back(fd);
  }
  constexpr auto kPatience = std::chrono::milliseconds(20);
  for (const auto& [file, waits_for] :
       {std::pair{"settings.json", GetParam().settings_waits_for},
        std::pair{"user_presets.json", GetParam().presets_waits_for}}) {
    auto lock = EditLock::take(dir_ / file, {}, kPatience);
    if (std::string(waits_for).empty()) {
      EXPECT_TRUE(lock.ok()) << file << ": " << lock.error();
    } else {
      ASSERT_FALSE(lock.ok()) << file;
      EXPECT_EQ(lock.error(), (dir_ / waits_for).string() +
                                  ": another process kept the file locked for more than 20 ms");
    }
  }
  for (int fd : held) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    EditLock, OneFolder,
    ::testing::Values(
        HeldElsewhere{
            "FolderAndSettingsLockFile", {"", ".settings.json.lock"}, ".settings.json.lock", ""},
        HeldElsewhere{"SettingsFileItself", {"settings.json"}, "settings.json", ""},
        HeldElsewhere{
            "PresetsLockFile", {".user_presets.json.lock"}, "", ".user_presets.json.lock"},
        HeldElsewhere{"FolderOnly", {""}, "", ""}),
    [](const ::testing::TestParamInfo<HeldElsewhere>& info) {
      return std::string(info.param.name);
    });

}  // namespace
