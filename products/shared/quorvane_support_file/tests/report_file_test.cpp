#include "quorvane_support_file/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_folder.h"

namespace quorvane_support_file {
namespace {

using testing_support::content;
using testing_support::TestFolder;
using testing_support::write_file;

std::string copied(const OpenedReport& report) {
  std::string out;
  auto done = report.copy_to([&](std::span<const uint8_t> bytes) -> base::Status<std::string> {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return base::Unit{};
  });
  EXPECT_TRUE(done.ok());
  return out;
}

TEST(HostReportFile, LinksFifosAndFoldersAreRefusedWithoutWaiting) {
  TestFolder folder;
  const auto real = folder.path() / "real.crash";
  write_file(real, "report");
  const auto link = folder.path() / "link.crash";
  std::filesystem::create_symlink(real, link);
  const auto fifo = folder.path() / "fifo.crash";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody ever writes into it
  const auto sub = folder.path() / "folder.crash";
  std::filesystem::create_directory(sub);

  EXPECT_EQ(open_host_report(link, 100).error(), "Too many levels of symbolic links");
  EXPECT_EQ(open_host_report(fifo, 100).error(), "not a regular file");
  EXPECT_EQ(open_host_report(sub, 100).error(), "not a regular file");
  EXPECT_EQ(copied(open_host_report(real, 100).value()), "report");
}

TEST(HostReportFile, CopiesNoMoreThanTheSizeItHadWhenOpenedOrTheBudget) {
  TestFolder folder;
  const auto path = folder.path() / "growing.crash";
  const std::string first = content(100000, 'a');
  write_file(path, first);
  auto report = open_host_report(path, UINT64_MAX);
  ASSERT_TRUE(report.ok());
  std::ofstream(path, std::ios::binary | std::ios::app) << content(300000, 'b');  // grows on
  EXPECT_EQ(report->bytes(), first.size());
  EXPECT_EQ(copied(*report), first);

  auto budgeted = open_host_report(path, 1000);
  ASSERT_TRUE(budgeted.ok());
  EXPECT_EQ(copied(*budgeted), first.substr(0, 1000));
}

}  // namespace
}  // namespace quorvane_support_file
