#include "zorv_log/log_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "temp_dir.h"

namespace zorv_log::file_logger {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::string_view kPrefix = "Brimlet Pro";
constexpr std::string_view kStamp = "20240501_143005_042";

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LogFileNameTest, SanitisesBaseNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Brimlet Pro", "Brimlet Pro"},
      {"a/b", "a_b"},
      {"   ", "Application"},
      {"", "Application"},
      {" a:b*c?<d>|\"e\\ ", "a_b_c__d___e_"},
      {"\x01x\x7f", "_x_"},                        // controls at the ends stay as "_"
      {"\xC2\xA0name\xE3\x80\x80", "name"},        // Unicode blanks are trimmed
      {"caf\xC3\xA9 \xC2\x85", "caf\xC3\xA9 _"},  // U+0085 is a control character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_log_file_name(in), out) << in;
  EXPECT_EQ(latest_log_path("/logs", "Brimlet Pro"), fs::path("/logs/Brimlet Pro Latest.log"));
}

TEST(LogFileNameTest, RecognisesOnlyNamesTheArchiverMakes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Brimlet Pro 20240501_143005_042.log", true},
      {"Brimlet Pro 20240501_143005_042-1.log", true},
      {"Brimlet Pro 20240501_143005_042-999.log", true},
      {"Brimlet Pro 20240501_143005_042-1000.log", false},
      {"Brimlet Pro 20240501_143005_042-01.log", false},
      {"Brimlet Pro 20240501_143005_042-.log", false},
      {"Brimlet Pro Latest.log", false},
      {"Brimlet Pro notes.log", false},  // the user's own file in the folder
      {"Brimlet Pro Extra 20240501_143005_042.log", false},
      {"Brimlet Pro 20240501_143005_042.txt", false},
      {"Brimlet Pro20240501_143005_042.log", false},
      {"Brimlet Pro 2024050a_143005_042.log", false},
      // The file of a process that found "Latest" in use.
      {"Brimlet Pro 20240501_143005_042 process 4711.log", true},
      {"Brimlet Pro 20240501_143005_042 process 04711.log", false},
      {"Brimlet Pro 20240501_143005_042 process .log", false},
      {"Brimlet Pro 20240501_143005_042 process 47x1.log", false},
  };
  for (const auto& [name, archived] : cases) EXPECT_EQ(is_archived_log_name(name, kPrefix), archived) << name;
}

TEST(ArchiveTest, RenamesCurrentFileToFirstFreeStampedName) {
  TempDir dir;
  const fs::path current = dir.path() / "Brimlet Pro Latest.log";
  ASSERT_TRUE(archive_latest_log(current, kPrefix, kStamp).ok());  // nothing to archive
  EXPECT_TRUE(names_in(dir.path()).empty());

  write_file(current, "first run\n");
  ASSERT_TRUE(archive_latest_log(current, kPrefix, kStamp).ok());
  write_file(current, "second run\n");
  ASSERT_TRUE(archive_latest_log(current, kPrefix, kStamp).ok());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Brimlet Pro 20240501_143005_042-1.log",
                                                             "Brimlet Pro 20240501_143005_042.log"}));
  EXPECT_EQ(read_file(dir.path() / "Brimlet Pro 20240501_143005_042-1.log"), "second run\n");
}

TEST(ArchiveTest, FailsWhenEveryCandidateNameIsTaken) {
  TempDir dir;
  write_file(dir.path() / "Brimlet Pro 20240501_143005_042.log", "");
  for (int n = 1; n <= 999; ++n) {
    write_file(dir.path() / fmt::format("Brimlet Pro 20240501_143005_042-{}.log", n), "");
  }
  const fs::path current = dir.path() / "Brimlet Pro Latest.log";
  write_file(current, "kept\n");
  auto result = archive_latest_log(current, kPrefix, kStamp);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, std::errc::file_exists);
  EXPECT_EQ(result.error().message,
            "failed to find a unique archived log file name for 'Brimlet Pro' after 1000 attempts");
  EXPECT_EQ(read_file(current), "kept\n");
}

TEST(PruneTest, KeepsTheThirtyNewestArchivesAndNothingElseIsTouched) {
  TempDir dir;
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
  for (int n = 0; n < 33; ++n) {
    // Names sort against age on purpose: only modification times may decide.
    const fs::path p = dir.path() / fmt::format("Brimlet Pro 20240501_143005_{:03}.log", 999 - n);
    write_file(p, "x");
    fs::last_write_time(p, base + std::chrono::minutes(n));
  }
  const std::string foreign[] = {"Brimlet Pro notes.log", "Brimlet Pro Latest.log",
                                 "Other 20240501_143005_000.log"};
  for (const auto& name : foreign) {
    write_file(dir.path() / name, "mine");
    fs::last_write_time(dir.path() / name, base - std::chrono::hours(1));
  }
  // The oldest of all is another process's own file, still written (locked): it stays.
  const fs::path live = dir.path() / "Brimlet Pro 20240501_143004_000 process 4711.log";
  write_file(live, "still written");
  fs::last_write_time(live, base - std::chrono::hours(2));
  const int writer = ::open(live.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  prune_log_files(dir.path(), kPrefix);
  ::close(writer);

  const auto names = names_in(dir.path());
  EXPECT_EQ(names.size(), 34u);
  EXPECT_TRUE(fs::exists(live));
  for (const auto& name : foreign) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  for (int n = 0; n < 3; ++n) {
    EXPECT_FALSE(fs::exists(dir.path() / fmt::format("Brimlet Pro 20240501_143005_{:03}.log", 999 - n)));
  }
}

class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = fs::file_time_type::clock::now();
    write_file(current_, std::string(10, 'c'));
    // newest first: 100 bytes, 5 bytes, 7 bytes
    add_archive("20240501_143005_003", 100, now - std::chrono::minutes(1));
    add_archive("20240501_143005_001", 5, now - std::chrono::minutes(2));
    add_archive("20240501_143005_002", 7, now - std::chrono::minutes(3));
    write_file(dir_.path() / "Brimlet Pro notes.log", "not an archive");
  }
  void add_archive(std::string_view stamp, size_t size, fs::file_time_type when) {
    const fs::path p = dir_.path() / fmt::format("Brimlet Pro {}.log", stamp);
    write_file(p, std::string(size, 'a'));
    fs::last_write_time(p, when);
  }
  fs::path archive(std::string_view stamp) { return dir_.path() / fmt::format("Brimlet Pro {}.log", stamp); }

  TempDir dir_;
  fs::path current_ = dir_.path() / "Brimlet Pro Latest.log";
};

TEST_F(CollectTest, TakesCurrentThenNewestArchivesWithinBudget) {
  auto all = collect_log_files_beside(current_, 30, 1000);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (std::vector<fs::path>{current_, archive("20240501_143005_003"),
                                         archive("20240501_143005_001"), archive("20240501_143005_002")}));

  // The 100-byte archive does not fit, later smaller ones still do.
  auto budget = collect_log_files_beside(current_, 30, 22);
  ASSERT_TRUE(budget.ok());
  EXPECT_EQ(*budget, (std::vector<fs::path>{current_, archive("20240501_143005_001"),
                                            archive("20240501_143005_002")}));

  auto two = collect_log_files_beside(current_, 2, 1000);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, (std::vector<fs::path>{current_, archive("20240501_143005_003")}));
}

TEST_F(CollectTest, CurrentFileAlwaysComesBackAlone) {
  for (auto [files, bytes] : {std::pair<size_t, uint64_t>{0, 1000}, {30, 3}}) {
    auto result = collect_log_files_beside(current_, files, bytes);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, std::vector<fs::path>{current_});
  }
  const fs::path custom = dir_.path() / "custom.log";
  write_file(custom, "x");
  auto single = collect_log_files_beside(custom, 30, 0);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(*single, std::vector<fs::path>{custom});
}

}  // namespace
}  // namespace zorv_log::file_logger
