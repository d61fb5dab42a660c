// The log folder's files: the current file "<base> Latest.log" and its time-stamped
// archives "<base> <stamp>.log" / "<base> <stamp>-<n>.log", how many of them stay, and
// which of them go into a support file. Several processes of the plug-in share the folder: the
// process that holds the lock (flock) on "Latest" writes it, and only a process that holds it
// sets it aside; a process that finds it held by a live one writes a file of its own, "<base>
// <stamp> process <pid>.log", which then counts as an archive. Main and worker threads; never
// the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace zorv_log::file_logger {

inline constexpr std::string_view kLatestSuffix = " Latest.log";
inline constexpr size_t kArchivesKept = 30;
inline constexpr int kArchiveNameAttempts = 1000;

// A failed log-file operation; `code` is empty for failures that are not system errors.
struct LogError {
  std::error_code code;
  std::string message;
};

// Control characters and characters no file system takes become "_"; blanks are trimmed;
// nothing left gives "Application".
std::string sanitize_log_file_name(std::string_view base_name);

// `folder` joined with "<sanitised name> Latest.log".
std::filesystem::path latest_log_path(const std::filesystem::path& folder,
                                      std::string_view sanitised_name);

// True only for names the archiver makes, "<prefix> YYYYMMDD_HHMMSS_mmm.log", optionally with
// "-<1..999>" before ".log", and for the files of processes that found "Latest" in use,
// "<prefix> YYYYMMDD_HHMMSS_mmm process <pid>.log". Anything else in the folder is left alone.
bool is_archived_log_name(std::string_view file_name, std::string_view prefix);

// The file a process writes its log into, locked as in use for as long as `fd` stays open.
struct OwnedLogFile {
  int fd = -1;
  std::filesystem::path path;
  // Setting the previous run's file aside failed; this process appends to it instead.
  std::optional<LogError> archive_failure;
};

// Opens `latest` ("<prefix> Latest.log") for this process when no live process holds it,
// setting a previous run's lines aside first (under the lock, so that nobody writes on into
// the archive); else, and where the file system refuses locks, a file of this process's own
// beside it, named with `timestamp` and `pid`. An error only when neither can be opened.
base::Result<OwnedLogFile, LogError> open_owned_log_file(const std::filesystem::path& latest,
                                                         std::string_view prefix,
                                                         std::string_view timestamp, long pid);

// Renames the current file to a free archive name stamped `timestamp`; nothing to do when
// the file does not exist.
base::Status<LogError> archive_latest_log(const std::filesystem::path& current,
                                          std::string_view prefix, std::string_view timestamp);

// Deletes the oldest archives (by modification time) beyond the newest 30, but never a file
// that a live process writes (locked). Silent.
void prune_log_files(const std::filesystem::path& folder, std::string_view prefix);

// The current file (a "Latest" or a process's own) followed by the newest archives: at most
// max(max_files, 1) files whose sizes fit into max_bytes (the current file always counts).
base::Result<std::vector<std::filesystem::path>, LogError> collect_log_files_beside(
    const std::filesystem::path& current, size_t max_files, uint64_t max_bytes);

}  // namespace zorv_log::file_logger
