// The builder reads the process's one file logger, so this binary installs it once, writing
// into a folder of its own; each test rewrites that folder's log files.
#include "quorvane_support_file/support_file.h"

#include <gtest/gtest.h>

#include <barrier>
#include <regex>
#include <thread>

#include "quorvane_support_file/brimlet_support_file.h"
#include "test_folder.h"
#include "zip/archive_reader.h"
#include "zorv_log/file_logger.h"

namespace quorvane_support_file {
namespace {
namespace fs = std::filesystem;
using testing_support::content;
using testing_support::read_file;
using testing_support::set_age;
using testing_support::set_env;
using testing_support::TestFolder;
using testing_support::write_file;

constexpr uint64_t kMiB = 1024 * 1024;

class InstalledLogger : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TestFolder>();
    log_dir_ = (folder_->path() / "logs").string();
    guard_ = zorv_log::file_logger::configure_standalone(
        {zorv_log::LogLocationMode::Folder, log_dir_, "Brimlet Pro", ""});
    ASSERT_NE(guard_, nullptr);
    ASSERT_TRUE(zorv_log::file_logger::flush_pending_logs_blocking().ok());
  }
  void TearDown() override {
    guard_.reset();
    folder_.reset();
  }

 private:
  std::unique_ptr<TestFolder> folder_;
  std::string log_dir_;
  std::unique_ptr<zorv_log::file_logger::AsyncFileLoggerGuard> guard_;
};
const auto* const kLogger = ::testing::AddGlobalTestEnvironment(new InstalledLogger);

struct Entry {
  std::string name;
  std::string content;
};

// Every entry of the archive, each one checked: deflated, dated 1980-01-01 00:00, CRC-32 good.
std::vector<Entry> read_archive(const fs::path& path) {
  const std::string bytes = read_file(path);
  const auto reader = zip::ArchiveReader::open(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(reader.ok()) << reader.error().message;
  std::vector<Entry> entries;
  if (!reader.ok()) return entries;
  for (size_t i = 0; i < reader->size(); ++i) {
    const zip::EntryInfo& info = reader->entries()[i];
    EXPECT_EQ(info.method, static_cast<uint16_t>(zip::Method::Deflated)) << info.name;
    EXPECT_EQ(info.dos_date, 0x0021) << info.name;
    EXPECT_EQ(info.dos_time, 0) << info.name;
    const auto data = reader->open_entry(i)->read();
    EXPECT_TRUE(data.ok()) << info.name;
    entries.push_back({std::string(info.name),
                       data.ok() ? std::string(data->begin(), data->end()) : std::string()});
  }
  return entries;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  return names;
}

// The manifest with its one time-dependent line checked and replaced by "created_at=<now>".
std::string stable_manifest(std::string manifest) {
  static const std::regex created_at(
      "\ncreated_at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?"
      "[+-]\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_search(manifest, created_at)) << manifest;
  return std::regex_replace(manifest, created_at, "\ncreated_at=<now>\n");
}

class SupportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    latest_ = *zorv_log::file_logger::current_log_file();
    // Only the current log file stays from an earlier test in this process.
    for (const auto& entry : fs::directory_iterator(latest_.parent_path())) {
      if (entry.path() != latest_) fs::remove(entry.path());
    }
    fs::resize_file(latest_, 0);
    set_env("HOME", (home_.path() / "home").c_str());
    set_env("XDG_CACHE_HOME", nullptr);
    set_env(kBrimletReportsDirVariable.data(), reports_dir().c_str());
  }
  void TearDown() override { set_env(kBrimletReportsDirVariable.data(), nullptr); }

  fs::path reports_dir() const { return home_.path() / "reports"; }
  fs::path support_dir() const { return home_.path() / "home/.cache/Quorvane/Brimlet Pro/Support"; }
  fs::path report(std::string_view name, uint64_t size, char seed, int hours) const {
    const fs::path path = reports_dir() / name;
    write_file(path, content(size, seed));
    set_age(path, hours);
    return path;
  }
  SupportFileRequest request(std::string header) const {
    return {support_dir(), {std::move(header)}, "Brimlet Pro",
            std::string(kBrimletReportsDirVariable)};
  }

  fs::path latest_;
  TestFolder home_;
};

TEST_F(SupportFile, AnOversizedLogGivesItsTailAndTheReportsFitTheirLimit) {
  const std::string log = content(7340032, 'L');
  write_file(latest_, log);
  // An archive that does not fit beside the current file.
  write_file(latest_.parent_path() / "Brimlet Pro 20240101_000000_000.log", "older");
  const std::string first = content(6 * kMiB, 'a');
  report("REAPER-2024-05-03-101010.ips", 6 * kMiB, 'a', 1);
  report("REAPER-2024-05-02-101010.ips", 6 * kMiB, 'b', 2);
  report("REAPER-2024-05-01-101010.ips", 3 * kMiB, 'c', 3);

  const DiagnosticContext context{.instance_id = 3,
                                  .plugin_version = "1.0.2",
                                  .session_id = "a1b2",
                                  .host = "Bitwig \"Studio\"\nBeta",
                                  .host_version = "5.1",
                                  .plugin_format = "clap",
                                  .os = "linux",
                                  .os_version = "12",
                                  .arch = "x86_64"};
  const auto archive = create_brimlet_support_file(context);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  EXPECT_EQ(*archive, support_dir() / "Brimlet Pro Support.zip");

  const std::vector<Entry> entries = read_archive(*archive);
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"manifest.txt", "logs/Brimlet Pro Latest.log",
                                      "host-diagnostic-reports/REAPER-2024-05-03-101010.ips",
                                      "host-diagnostic-reports/REAPER-2024-05-01-101010.ips"}));
  EXPECT_EQ(stable_manifest(entries[0].content),
            "product=Brimlet Pro version=1.0.2\n"
            "diagnostic_context={\"instance_id\":3,\"plugin_version\":\"1.0.2\","
            "\"session_id\":\"a1b2\",\"host\":\"Bitwig \\\"Studio\\\"\\nBeta\","
            "\"host_version\":\"5.1\",\"plugin_format\":\"clap\",\"os\":\"linux\","
            "\"os_version\":\"12\",\"arch\":\"x86_64\"}\n"
            "max_log_bytes=5242880 oversized_logs_include_tail=true\n"
            "created_at=<now>\n"
            "included_log_files=1\n"
            "log_file=logs/Brimlet Pro Latest.log size=7340032\n"
            "included_host_diagnostic_reports=2\n"
            "skipped_large_host_diagnostic_reports=1\n"
            "skipped_unreadable_host_diagnostic_reports=0\n"
            "host_diagnostic_report=host-diagnostic-reports/REAPER-2024-05-03-101010.ips "
            "size=6291456\n"
            "host_diagnostic_report=host-diagnostic-reports/REAPER-2024-05-01-101010.ips "
            "size=3145728\n"
            "skipped_large_host_diagnostic_report=REAPER-2024-05-02-101010.ips size=6291456\n");
  EXPECT_TRUE(entries[1].content == log.substr(log.size() - 5242880));
  EXPECT_TRUE(entries[2].content == first);
  EXPECT_TRUE(entries[3].content == content(3 * kMiB, 'c'));
}

TEST_F(SupportFile, ArchivedLogsFollowTheCurrentOneAndUnreadableReportsAreListed) {
  write_file(latest_, "current\n");
  const fs::path older = latest_.parent_path() / "Brimlet Pro 20240101_000000_000.log";
  const fs::path newer = latest_.parent_path() / "Brimlet Pro 20240102_000000_000.log";
  write_file(older, content(3 * kMiB, 'o'));
  write_file(newer, content(2 * kMiB, 'n'));
  set_age(older, 48);
  set_age(newer, 24);
  // A file where the report folder should be cannot be listed.
  write_file(reports_dir(), "not a folder");

  const auto archive = create_support_file(request("header"));
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  const std::vector<Entry> entries = read_archive(*archive);
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"manifest.txt", "logs/Brimlet Pro Latest.log",
                                      "logs/archived/Brimlet Pro 20240102_000000_000.log"}));
  EXPECT_EQ(stable_manifest(entries[0].content),
            "header\n"
            "max_log_bytes=5242880 oversized_logs_include_tail=true\n"
            "created_at=<now>\n"
            "included_log_files=2\n"
            "log_file=logs/Brimlet Pro Latest.log size=8\n"
            "log_file=logs/archived/Brimlet Pro 20240102_000000_000.log size=2097152\n"
            "included_host_diagnostic_reports=0\n"
            "skipped_large_host_diagnostic_reports=0\n"
            "skipped_unreadable_host_diagnostic_reports=1\n"
            "skipped_unreadable_host_diagnostic_report=reports operation=read_dir "
            "error=Not a directory\n");
  EXPECT_EQ(entries[1].content, "current\n");
  EXPECT_TRUE(entries[2].content == content(2 * kMiB, 'n'));
}

// A report's file name is chosen by whoever wrote the report (a world-writable crash folder):
// line breaks in it must not forge manifest lines, nor escapes reach a terminal.
TEST_F(SupportFile, ControlCharactersInAReportNameBecomeUnderscores) {
  write_file(latest_, "current\n");
  report("REAPER-2024-05-03-101010\r\nhost_diagnostic_report=forged\x1b[2J.ips", 10, 'r', 1);
  const std::string entry = "REAPER-2024-05-03-101010__host_diagnostic_report=forged_[2J.ips";

  const auto archive = create_support_file(request("header"));
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  const std::vector<Entry> entries = read_archive(*archive);
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"manifest.txt", "logs/Brimlet Pro Latest.log",
                                      "host-diagnostic-reports/" + entry}));
  const std::string manifest = entries[0].content;
  EXPECT_NE(
      manifest.find("\nhost_diagnostic_report=host-diagnostic-reports/" + entry + " size=10\n"),
      std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("\nhost_diagnostic_report=forged"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find_first_of("\r\x1b"), std::string::npos) << manifest;
}

TEST_F(SupportFile, CleanupRemovesWhatIsInsideTheFolderAndNothingALinkPointsTo) {
  const fs::path outside = home_.path() / "outside";
  write_file(outside / "keep.txt", "keep");
  const fs::path dir = support_dir();
  write_file(dir / "stale.zip", "stale");
  write_file(dir / "old/deeper/file.txt", "old");
  fs::create_symlink(outside / "keep.txt", dir / "file link");
  fs::create_directory_symlink(outside, dir / "folder link");
  fs::create_symlink(dir / "missing", dir / "dangling link");

  ASSERT_TRUE(create_support_file(request("first")).ok());
  const auto second = create_support_file(request("second"));
  ASSERT_TRUE(second.ok());

  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{*second});
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_EQ(read_archive(*second)[0].content.rfind("second\n", 0), 0u);
}

// Two calls at once would share one archive path: a later call's cleanup or truncation would
// destroy an archive being written. Whatever the interleaving, each call must leave a whole one.
TEST_F(SupportFile, OverlappingRequestsEachWriteAWholeArchive) {
  write_file(latest_, content(4 * kMiB, 'L'));
  report("REAPER-2024-05-01-101010.ips", 4 * kMiB, 'r', 1);
  constexpr int kCalls = 4;
  std::barrier start(kCalls);
  std::vector<std::string> failures(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const auto archive = create_support_file(request("call " + std::to_string(i)));
      if (!archive.ok()) failures[i] = archive.error().message();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const std::vector<Entry> entries = read_archive(support_dir() / "Brimlet Pro Support.zip");
  EXPECT_EQ(entries.size(), 3u);
}

TEST_F(SupportFile, TheFolderFollowsTheCacheHomeAndNeedsOne) {
  const struct {
    const char* home;
    const char* cache;
    const char* folder;  // none: "$HOME is not set"
  } cases[] = {
      {"/home/u", nullptr, "/home/u/.cache/Quorvane/Brimlet Pro/Support"},
      {"/home/u", "/cache", "/cache/Quorvane/Brimlet Pro/Support"},
      {nullptr, "/cache", "/cache/Quorvane/Brimlet Pro/Support"},
      {nullptr, nullptr, nullptr},
      {nullptr, "relative", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "none");
    set_env("HOME", c.home);
    set_env("XDG_CACHE_HOME", c.cache);
    const auto folder = user_cache_support_dir("Brimlet Pro");
    if (c.folder) {
      ASSERT_TRUE(folder.ok());
      EXPECT_EQ(*folder, c.folder);
    } else {
      ASSERT_FALSE(folder.ok());
      EXPECT_EQ(folder.error().code(), pelvar_error::StatusCode::Internal);
      EXPECT_EQ(folder.error().message(), "$HOME is not set");
    }
  }
  // Without a folder the call ends before writing anything.
  const auto archive = create_brimlet_support_file({});
  ASSERT_FALSE(archive.ok());
  EXPECT_EQ(archive.error().message(), "$HOME is not set");
  EXPECT_FALSE(fs::exists(home_.path() / "home"));
}

TEST_F(SupportFile, AFolderThatCannotBeMadeOrAnArchiveThatCannotBeWrittenIsAnError) {
  write_file(home_.path() / "blocker", "a file where a folder should be");
  SupportFileRequest blocked = request("header");
  blocked.folder = home_.path() / "blocker" / "Support";
  const auto no_folder = create_support_file(blocked);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().message(),
            "Failed to create Brimlet Pro support file folder: " + blocked.folder.string() +
                ": Not a directory");

  // A product name with a separator puts the archive into a folder that does not exist.
  SupportFileRequest odd = request("header");
  odd.product_name = "Brimlet/Pro";
  const auto no_archive = create_support_file(odd);
  ASSERT_FALSE(no_archive.ok());
  EXPECT_EQ(no_archive.error().code(), pelvar_error::StatusCode::Internal);
  EXPECT_EQ(no_archive.error().message(),
            "Failed to create Brimlet/Pro support file: " +
                (support_dir() / "Brimlet/Pro Support.zip").string() +
                ": creating the archive: No such file or directory");
}

TEST(SupportEntryName, TheLastComponentSanitisedOrFile) {
  const struct {
    size_t position;
    const char* path;
    const char* log_entry;
    const char* report_entry;
  } cases[] = {
      {0, "/logs/Brimlet Pro Latest.log", "logs/Brimlet Pro Latest.log", "Brimlet Pro Latest.log"},
      {1, "/logs/Brimlet Pro 20240101_000000_000.log",
       "logs/archived/Brimlet Pro 20240101_000000_000.log", "Brimlet Pro 20240101_000000_000.log"},
      {0, "/logs/a:b\\c.log", "logs/a_b_c.log", "a_b_c.log"},
      {2, "/var/crash/", "logs/archived/crash", "crash"},
      {0, "", "logs/file", "file"},
      {0, "/", "logs/file", "file"},
      {0, "/logs/..", "logs/file", "file"},
      {0, "/logs/\xff.log", "logs/file", "file"},
      {1, "/logs/a\r\nb\x1b[2J\x7f\t\x01.log", "logs/archived/a__b_[2J___.log", "a__b_[2J___.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(support_log_entry_name(c.position, c.path), c.log_entry);
    EXPECT_EQ(support_report_entry_name(c.path), c.report_entry);
  }
  EXPECT_EQ(sanitize_zip_entry_name("a/b:c\\d é"), "a_b_c_d é");
}

}  // namespace
}  // namespace quorvane_support_file
