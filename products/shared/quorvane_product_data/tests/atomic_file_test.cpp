#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_product_data/atomic_file.h"

namespace fs = std::filesystem;
using quorvane_product_data::AtName;
using quorvane_product_data::error_text;
using quorvane_product_data::read_whole_file;
using quorvane_product_data::replace_file;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "atomic_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(AtomicFile, ReplacesTheWholeFileUnderTheSameName) {
  const fs::path file = dir_ / "settings.json";
  EXPECT_EQ(read_whole_file(file).error(), std::errc::no_such_file_or_directory);
  ASSERT_TRUE(replace_file(file, "first, longer contents").ok());
  ASSERT_TRUE(replace_file(file, "second").ok());
  EXPECT_EQ(*read_whole_file(file), "second");
  EXPECT_EQ(entries(), 1u);  // no temporary left behind
}

TEST_F(AtomicFile, ReadsOnlyARegularFileWithinItsLimitAndNeverWaitsForWhatIsThere) {
  const fs::path regular = dir_ / "regular";
  ASSERT_TRUE(replace_file(regular, "0123456789").ok());
  const fs::path link = dir_ / "link";
  fs::create_symlink(regular, link);
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would never return
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const fs::path sparse = dir_ / "sparse";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1ll << 30), 0);
    ::close(fd);
  }

  const struct {
    fs::path path;
    AtName at_name;
    uint64_t limit;
    const char* outcome;  // the bytes, or what the refusal says
  } cases[] = {
      {regular, AtName::FollowLink, 10, "0123456789"},
      {regular, AtName::FollowLink, 9, "10 bytes, over the limit of 9 bytes"},
      {link, AtName::FollowLink, 10, "0123456789"},
      {link, AtName::NeverFollow, 10, "Too many levels of symbolic links"},
      {fifo, AtName::FollowLink, 10, "a FIFO, not a regular file"},
      {folder, AtName::FollowLink, 10, "a folder, not a regular file"},
      {"/dev/zero", AtName::FollowLink, 10, "a character device, not a regular file"},
      {sparse, AtName::FollowLink, 1 << 20,
       "1073741824 bytes, over the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = read_whole_file(c.path, c.at_name, c.limit);
    EXPECT_EQ(read.ok() ? *read : error_text(read.error()), c.outcome);
  }
  // A file's size as the system states it is not trusted: what is read stops one byte past the
  // limit either way (/proc files state a size of 0).
  auto proc = read_whole_file("/proc/self/maps", AtName::FollowLink, 16);
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error(), std::errc::file_too_large);
  EXPECT_EQ(error_text(proc.error()), "more than 16 bytes, over the limit of 16 bytes");
}

TEST_F(AtomicFile, KeepsThePermissionsOfTheFileItReplaces) {
  const fs::path file = dir_ / "user_presets.json";
  ASSERT_TRUE(replace_file(file, "a").ok());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(replace_file(file, "b").ok());
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFile, ReplacesTheTargetOfALinkAndKeepsTheLink) {
  const fs::path real = dir_ / "real.json";
  const fs::path link = dir_ / "link.json";
  ASSERT_TRUE(replace_file(real, "old").ok());
  fs::create_symlink(real, link);
  ASSERT_TRUE(replace_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(*read_whole_file(real), "new");
}

TEST_F(AtomicFile, ALinkToAFileNotYetWrittenIsWrittenThroughAndStays) {
  // A shared file reached through links, not written yet (or just set aside): the first write
  // makes it where the link points, so that every link still reaches the same file.
  fs::create_directory(dir_ / "shared");
  const fs::path link = dir_ / "link.json";
  fs::create_symlink(fs::path("shared") / "real.json", link);
  ASSERT_TRUE(replace_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  auto real = read_whole_file(dir_ / "shared" / "real.json");
  ASSERT_TRUE(real.ok()) << error_text(real.error());
  EXPECT_EQ(*real, "new");
}

TEST_F(AtomicFile, AWriteRemovesTheTemporariesOfWritersThatNoLongerRun) {
  // A pid that runs no process here: one of a child that has ended and been reaped.
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  const std::string live = std::to_string(::getppid());
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Temporary {
    std::string name;
    bool old;
    bool kept;
  };
  const Temporary temporaries[] = {
      {".settings.json.tmp-" + dead + "-3", true, false},
      {".user_presets.json.tmp-" + dead + "-0", true, false},
      {".settings.json.tmp-" + live + "-4", true, true},   // its writer still runs
      {".settings.json.tmp-" + dead + "-5", false, true},  // too young to be sure of its writer
      {".settings.json.tmp-x-1", true, true},              // not a name of ours
      {"notes.tmp-" + dead + "-1", true, true},
  };
  for (const Temporary& t : temporaries) {
    std::ofstream(dir_ / t.name) << "partial";
    if (t.old) fs::last_write_time(dir_ / t.name, old);
  }
  ASSERT_TRUE(replace_file(dir_ / "settings.json", "{}").ok());
  for (const Temporary& t : temporaries) EXPECT_EQ(fs::exists(dir_ / t.name), t.kept) << t.name;
}

TEST_F(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
  EXPECT_EQ(replace_file(dir_ / "missing" / "f.json", "x").error(),
            std::errc::no_such_file_or_directory);
  // The name is taken by a folder: the rename fails after the temporary was written.
  fs::create_directory(dir_ / "taken");
  EXPECT_FALSE(replace_file(dir_ / "taken", "x").ok());
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFile, ReadersNeverSeeAPartlyWrittenFile) {
  const fs::path file = dir_ / "shared.json";
  const std::string a(64 * 1024, 'a');
  const std::string b(3 * 1024, 'b');
  ASSERT_TRUE(replace_file(file, a).ok());
  std::latch start(3);
  std::atomic<int> writers_left{2};
  auto writer = [&](const std::string& bytes) {
    start.arrive_and_wait();
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(replace_file(file, bytes).ok());
    writers_left.fetch_sub(1);
  };
  std::thread w1(writer, a), w2(writer, b);
  start.arrive_and_wait();
  size_t reads = 0;
  while (writers_left.load() > 0) {
    auto bytes = read_whole_file(file);
    const bool whole = bytes.ok() && (*bytes == a || *bytes == b);
    EXPECT_TRUE(whole) << "read " << (bytes.ok() ? bytes->size() : 0) << " bytes";
    if (!whole) break;  // the writers still finish and are joined below
    ++reads;
  }
  w1.join();
  w2.join();
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
