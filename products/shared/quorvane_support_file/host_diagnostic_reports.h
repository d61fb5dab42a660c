// Finds the crash, hang and diagnostic reports the system wrote for host applications the
// plug-in may have run in, and picks the newest for the support file: report files (of which it
// reads only names, file types, sizes and modification times) and the journal's crashes as
// coredumpctl tells them. Never fails as a whole. Runs on the calling thread (the support-file
// job's worker); keeps no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_support_file {

inline constexpr size_t kMaxIncludedReports = 8;
inline constexpr uint64_t kMaxIncludedReportBytes = 10485760;
// Searched when the variable is unset: where apport writes reports named after the program
// (for example "_usr_bin_reaper.1000.crash").
inline constexpr std::string_view kSystemCrashFolder = "/var/crash";
// systemd-coredump's reader of the crashes it keeps in the journal, looked up on PATH.
inline constexpr std::string_view kCoredumpTool = "coredumpctl";

struct SkippedLargeReport {
  std::filesystem::path path;
  uint64_t size = 0;
};

// Open: the report could not be opened for copying, or was no longer a regular file then.
enum class ReportOperation { ReadDir, ReadDirEntry, Metadata, ModifiedTime, Open };

// "read_dir", "read_dir_entry", "metadata", "modified_time", "open".
std::string_view report_operation_name(ReportOperation operation);

struct UnreadableReport {
  std::filesystem::path path;
  // The system error's text.
  std::string error;
  ReportOperation operation;
};

// A crash the system journal keeps (systemd-coredump), as "coredumpctl info" tells it.
struct CapturedReport {
  std::string name;  // "<executable> <UTC time of the crash>.coredump.txt"
  std::string text;  // at most 1 MiB
};

struct HostDiagnosticReports {
  // Newest first.
  std::vector<std::filesystem::path> included;
  // The newest journal crash of each known host, newest first; within the same limits.
  std::vector<CapturedReport> captured;
  // Matching reports left out because they would pass the byte limit.
  std::vector<SkippedLargeReport> skipped_large;
  std::vector<UnreadableReport> skipped_unreadable;
};

// The folders searched: the variable's value (empty included) when it is set, else the
// system crash folder.
std::vector<std::filesystem::path> host_report_folders(std::string_view variable);

// True for a report file name of a known host: a report extension in any letter case, valid
// UTF-8, and an executable name that is a host's, ignoring ASCII case: the name before its
// first date stamp; without one the name without its extension, of which apport's
// "_usr_bin_reaper.1000.crash" gives "reaper".
bool is_host_report_name(std::string_view file_name);
// True for a known host's executable (base) name, compared whole, ignoring ASCII case.
bool is_host_executable(std::string_view name);

// The regular files in the folders whose names pass is_host_report_name: at most 8 of the
// newest, within 10 MiB together. A missing folder is skipped silently; every other failure
// to read a folder, an entry, its metadata or its time is listed in skipped_unreadable. When
// the variable is not set and coredumpctl is on PATH, the newest journal crash of each known
// host is added (each tool call bounded to 5 s and 1 MiB) within what the files left; a call
// stopped at the code's unload is listed and ends the crashes' collection.
HostDiagnosticReports collect_host_diagnostic_reports(std::string_view variable);

}  // namespace quorvane_support_file
