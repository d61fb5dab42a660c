#include "quorvane_support_file/host_diagnostic_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_folder.h"

namespace quorvane_support_file {
namespace {
namespace fs = std::filesystem;
using testing_support::content;
using testing_support::set_age;
using testing_support::set_env;
using testing_support::TestFolder;
using testing_support::write_file;

constexpr const char* kVariable = "BRIMLET_HOST_DIAGNOSTIC_REPORTS_DIR";
constexpr uint64_t kMiB = 1024 * 1024;

TEST(HostReportName, AKnownHostsExecutableIsTheNameBeforeTheDateStampOrTheWholeStem) {
  const struct {
    std::string_view name;
    bool matches;
  } cases[] = {
      {"REAPER-2024-05-01-101010.ips", true},
      {"Logic Pro X_2023-11-02-090807_Host.crash", true},
      {"reaper.IPS", true},                 // no stamp: the name without its extension
      {"OliveTree-2024-05-01.ips", false},  // "live" is in it, but it is not Live
      {"Cubase 13_1999-01-01.diag", false},
      {"Cubase-1999-01-01.diag", true},
      {"Cubase13-2100-01-01.hang", false},   // 2100 is no stamp: "Cubase13-2100-01-01"
      {"_usr_bin_reaper.1000.crash", true},  // as apport names them: the path's last part
      {"_opt_bitwig-studio_BitwigPluginHost-X64-AVX2.1000.crash", true},
      {"_usr_bin_qtractor.0.crash", true},
      {"_usr_bin_olive-editor.1000.crash", false},
      {"_usr_bin_reaper-helper.1000.crash", false},
      {"pluginval_2024-01-01.Hang", true},
      {"2024-05-01-101010_REAPER.ips", false},  // a stamp first: empty process name
      {"Finder-2024-REAPER.ips", false},        // the host name only after the stamp
      {"Finder-2024-05-01.ips", false},
      {"REAPER-2024-05-01.txt", false},
      {"REAPER-2024-05-01.ips.gz", false},
      {".crash", false},  // a leading dot starts no extension
      {"REAPER", false},
      {"REAPER-\xff-2024.ips", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_host_report_name(c.name), c.matches) << c.name;
  }
}

class HostReports : public ::testing::Test {
 protected:
  void SetUp() override { set_env(kVariable, folder_.path().c_str()); }
  void TearDown() override { set_env(kVariable, nullptr); }
  // A report of `size` bytes, `hours` old.
  fs::path report(std::string_view name, uint64_t size, int hours) {
    const fs::path path = folder_.path() / name;
    write_file(path, content(size, 'a'));
    set_age(path, hours);
    return path;
  }
  TestFolder folder_;
};

TEST_F(HostReports, OnlyRegularFilesOfKnownHostsAreCollectedNewestFirst) {
  const fs::path logic = report("Logic Pro X_2023-11-02-090807_Host.crash", 10, 5);
  const fs::path reaper = report("REAPER-2024-05-01-101010.ips", 10, 1);
  report("2024-05-01-101010_REAPER.ips", 10, 2);
  report("notes.txt", 10, 2);
  fs::create_directory(folder_.path() / "Live-2024-05-01.ips");
  fs::create_symlink(reaper, folder_.path() / "REAPER-2024-05-02-101010.ips");
  fs::create_symlink("nowhere", folder_.path() / "REAPER-2024-05-03-101010.ips");

  const HostDiagnosticReports reports = collect_host_diagnostic_reports(kVariable);
  EXPECT_EQ(reports.included, (std::vector<fs::path>{reaper, logic}));
  EXPECT_TRUE(reports.skipped_large.empty());
  EXPECT_TRUE(reports.skipped_unreadable.empty());
}

TEST_F(HostReports, AtMostEightReportsWithinTenMebibytes) {
  const struct {
    const char* name;
    std::vector<uint64_t> sizes;  // newest first
    std::vector<size_t> included;
    std::vector<size_t> skipped_large;
  } cases[] = {
      {"ten of 1 MiB", std::vector<uint64_t>(10, kMiB), {0, 1, 2, 3, 4, 5, 6, 7}, {}},
      // A smaller, older report still fits after a large one was skipped.
      {"6, 6 and 3 MiB", {6 * kMiB, 6 * kMiB, 3 * kMiB}, {0, 2}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_.path());
    std::vector<fs::path> paths;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      paths.push_back(report("REAPER-2024-05-01-10101" + std::to_string(i) + ".ips", c.sizes[i],
                             static_cast<int>(i + 1)));
    }
    const HostDiagnosticReports reports = collect_host_diagnostic_reports(kVariable);
    std::vector<fs::path> included;
    for (size_t i : c.included) included.push_back(paths[i]);
    EXPECT_EQ(reports.included, included);
    ASSERT_EQ(reports.skipped_large.size(), c.skipped_large.size());
    for (size_t i = 0; i < c.skipped_large.size(); ++i) {
      EXPECT_EQ(reports.skipped_large[i].path, paths[c.skipped_large[i]]);
      EXPECT_EQ(reports.skipped_large[i].size, c.sizes[c.skipped_large[i]]);
    }
    EXPECT_TRUE(reports.skipped_unreadable.empty());
  }
}

TEST_F(HostReports, TheVariableNamesTheOnlyFolderAndOnlyAMissingOneGoesUnmentioned) {
  set_env(kVariable, nullptr);
  EXPECT_EQ(host_report_folders(kVariable), (std::vector<fs::path>{"/var/crash"}));

  set_env(kVariable, "");
  EXPECT_EQ(host_report_folders(kVariable), (std::vector<fs::path>{""}));
  const HostDiagnosticReports from_empty = collect_host_diagnostic_reports(kVariable);
  EXPECT_TRUE(from_empty.included.empty() && from_empty.skipped_unreadable.empty());

  set_env(kVariable, (folder_.path() / "missing").c_str());
  EXPECT_TRUE(collect_host_diagnostic_reports(kVariable).skipped_unreadable.empty());

  const fs::path file = report("REAPER-2024-05-01.ips", 10, 1);
  set_env(kVariable, file.c_str());
  const HostDiagnosticReports from_file = collect_host_diagnostic_reports(kVariable);
  EXPECT_TRUE(from_file.included.empty());
  ASSERT_EQ(from_file.skipped_unreadable.size(), 1u);
  EXPECT_EQ(from_file.skipped_unreadable[0].path, file);
  EXPECT_EQ(from_file.skipped_unreadable[0].operation, ReportOperation::ReadDir);
  EXPECT_EQ(from_file.skipped_unreadable[0].error, "Not a directory");
}

}  // namespace
}  // namespace quorvane_support_file

namespace quorvane_support_file {
namespace {

// A coredumpctl of the test's own on PATH, answering "list" with a fixture listing and "info"
// with the PID it was asked about.
class JournalCrashes : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path tool = folder_.path() / "coredumpctl";
    write_file(
        tool,
        "#!/bin/sh\n"
        "case \"$*\" in\n"
        "  *list*) cat \"$(dirname \"$0\")/listing.json\" ;;\n"
        "  *info*) for last in \"$@\"; do :; done; printf 'PID: %s\\nSignal: 11\\n' \"$last\" ;;\n"
        "esac\n");
    fs::permissions(tool, fs::perms::owner_all);
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    set_env("PATH", (folder_.path().string() + ":" + old_path_).c_str());
    set_env(kVariable, nullptr);
  }
  void TearDown() override { set_env("PATH", old_path_.c_str()); }
  void listing(std::string_view json) { write_file(folder_.path() / "listing.json", json); }

  TestFolder folder_;
  std::string old_path_;
};

TEST_F(JournalCrashes, TheNewestCrashOfEachKnownHostIsToldByCoredumpctl) {
  // 1714557610000000 us is 2024-05-01 10:00:10 UTC.
  listing(R"([
    {"time": 1714557610000000, "pid": 11, "exe": "/usr/bin/reaper"},
    {"time": 1714557620000000, "pid": 12, "exe": "/usr/bin/reaper"},
    {"time": 1714557630000000, "pid": 13, "exe": "/usr/bin/olive"},
    {"time": 1714557600000000, "pid": 14, "exe": "/opt/bitwig-studio/BitwigPluginHost-X64-AVX2"}
  ])");
  const HostDiagnosticReports reports = collect_host_diagnostic_reports(kVariable);
  ASSERT_EQ(reports.captured.size(), 2u);
  EXPECT_EQ(reports.captured[0].name, "reaper 2024-05-01-100020.coredump.txt");
  EXPECT_EQ(reports.captured[0].text, "PID: 12\nSignal: 11\n");
  EXPECT_EQ(reports.captured[1].name, "BitwigPluginHost-X64-AVX2 2024-05-01-100000.coredump.txt");
  EXPECT_EQ(reports.captured[1].text, "PID: 14\nSignal: 11\n");

  // With a folder chosen by the variable, only that folder is searched.
  set_env(kVariable, folder_.path().c_str());
  EXPECT_TRUE(collect_host_diagnostic_reports(kVariable).captured.empty());
}

TEST_F(JournalCrashes, NoCrashesOrAListingThatIsNoJsonAddNothingButTheProblem) {
  listing("");
  HostDiagnosticReports none = collect_host_diagnostic_reports(kVariable);
  EXPECT_TRUE(none.captured.empty());
  const size_t before = none.skipped_unreadable.size();

  listing("No coredumps found.");
  HostDiagnosticReports garbled = collect_host_diagnostic_reports(kVariable);
  EXPECT_TRUE(garbled.captured.empty());
  ASSERT_EQ(garbled.skipped_unreadable.size(), before + 1);
  EXPECT_EQ(garbled.skipped_unreadable.back().path, fs::path("coredumpctl"));
}

}  // namespace
}  // namespace quorvane_support_file
