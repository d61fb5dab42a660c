// The log folder's files: the current file "<base> Latest.log" and its time-stamped
// archives "<base> <stamp>.log" / "<base> <stamp>-<n>.log", how many of them stay, and
// which of them go into a support file. Main and worker threads; never the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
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

// True only for names the archiver makes: "<prefix> YYYYMMDD_HHMMSS_mmm.log", optionally
// with "-<1..999>" before ".log". Anything else in the folder is left alone.
bool is_archived_log_name(std::string_view file_name, std::string_view prefix);

// Renames the current file to a free archive name stamped `timestamp`; nothing to do when
// the file does not exist.
base::Status<LogError> archive_latest_log(const std::filesystem::path& current,
                                          std::string_view prefix, std::string_view timestamp);

// Deletes the oldest archives (by modification time) beyond the newest 30. Silent.
void prune_log_files(const std::filesystem::path& folder, std::string_view prefix);

// The current file followed by the newest archives: at most max(max_files, 1) files whose
// sizes fit into max_bytes (the current file always counts).
base::Result<std::vector<std::filesystem::path>, LogError> collect_log_files_beside(
    const std::filesystem::path& current, size_t max_files, uint64_t max_bytes);

}  // namespace zorv_log::file_logger
